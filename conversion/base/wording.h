// How the library and its front ends put numbers and file text into words, and read numbers back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexmora {

// A count as a person reads it: 1216 as "1,216". Addresses, line and column numbers are not counts.
std::string Grouped(std::uint64_t value);
// "1 byte", "1,216 bytes".
std::string Counted(std::uint64_t count, std::string_view one, std::string_view many);
// 'text', as it stands.
std::string Quoted(std::string_view text);
// Text from a file as a terminal may safely show it: other bytes become '?'.
std::string Printable(std::string_view text);
// Bytes as text, each that is not printable as \xNN (a backslash as \\): nothing lost.
std::string Escaped(std::string_view bytes);
bool IsPrintable(char c) noexcept;
// One or more of 0-9 and nothing else.
bool IsDecimal(std::string_view text) noexcept;

}  // namespace vexmora
