// Shared by the fuzz targets: a scratch folder, file helpers and the line rules
// written out plainly, so each target checks the library against a second reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "conversion/format/list_file.h"

namespace vexmora::fuzz {

// One input of the target, which each target defines. libFuzzer's entry point (fuzz_util.cc)
// calls it with `dir`, a folder of this process's own, emptied before each input and
// removed at exit.
void TestOneInput(const std::uint8_t* data, std::size_t size, const std::string& dir);

std::vector<std::string> FolderNames(const std::string& folder);

void WriteFile(const std::string& path, std::string_view bytes);
// The file's bytes; `exists` says whether there was a file at all.
std::string ReadFile(const std::string& path, bool* exists = nullptr);
int OpenFdCount();

// Lines by the line rules: CR LF, lone CR or lone LF end a line, 0x1A ends the text.
std::vector<std::string> LinesOf(std::string_view text);
// The entries of a list text, or nullopt when its first line lacks the title.
std::optional<std::vector<TFiles>> ListByHand(std::string_view text);
// A message as FileError shows it: a NUL as the two characters \0.
std::string Shown(const std::string& message);
// A header block of its own for each `variant`, some with line ends or 0x1A inside,
// which must change nothing.
std::string Header(std::uint8_t variant);
// Value of a hex digit of either case, or -1.
int HexDigit(char c);

[[noreturn]] void Fail(const char* what, const std::string& detail = {});

#define FUZZ_CHECK(condition, detail) \
  do {                                \
    if (!(condition)) ::vexmora::fuzz::Fail(#condition, detail); \
  } while (0)

}  // namespace vexmora::fuzz
