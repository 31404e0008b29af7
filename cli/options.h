// The command line read: options in the forms people type, the nearest word for a
// slip, and the one-line usage errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "conversion/base/address_range.h"
#include "conversion/digest/algorithms.h"

namespace vexmora::cli {

// A usage error: the one line that names what was wrong and where help is.
struct UsageError {
  std::string text;
};

// --quiet, --help and --version: taken anywhere on the line, before the command too.
std::span<const Option> SharedOptions();

// Throws the UsageError "COMMAND: WHAT (see 'vexmora-cli COMMAND --help')".
[[noreturn]] void Fail(const Command* command, const std::string& what);

// Throws UsageError, and NoMatch for a wildcard that names no file (FileArguments). With
// --help or --version given, the files are not asked for.
Invocation Parse(const std::vector<std::string>& args, std::span<const Command* const> commands);

// Whether --json stands on the line as an option, for a line that does not parse: its
// failure is then a JSON document too.
bool AsksForJson(const std::vector<std::string>& args, std::span<const Command* const> commands);

// A count of decimal digits only, at most nine, or nothing.
std::optional<std::size_t> ParseCount(std::string_view text);

// A load address: "0x" optional, one to eight hex digits; or nothing.
std::optional<std::uint32_t> ParseAddress(std::string_view text);
// One byte in hex, "0x" optional: a fill byte.
std::optional<std::uint8_t> ParseByte(std::string_view text);
// The value of `option` (`--range`, say) as ParseAddressRange reads it, and of --fill as
// ParseByte reads it; nothing where the option is not given, a usage error where its value
// is not one.
std::optional<AddressRange> RangeOption(const Invocation& run, std::string_view option);
std::optional<std::uint8_t> FillOption(const Invocation& run);
// The algorithm `name` names (AlgorithmNamed); a usage error that lists every name where none.
Algorithm AlgorithmOption(const Invocation& run, std::string_view name);
// FIRST-LAST, two load addresses, FIRST not above LAST: the addresses from FIRST to LAST.
std::optional<AddressRange> ParseAddressRange(std::string_view text);

}  // namespace vexmora::cli
