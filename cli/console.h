// What differs between the platforms at the command line: how arguments arrive,
// what a terminal is, and how text reaches it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GNUC__) || defined(__clang__)
#define VEXMORA_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#else
#define VEXMORA_PRINTF(format_index, first_arg)
#endif

namespace vexmora::cli {

// The arguments after the program name, as UTF-8 whatever form the system uses.
std::vector<std::string> Arguments(int argc, char** argv);
// Binary streams, so what is printed is byte for byte the same on every platform.
void PrepareStreams();
bool IsTerminal(std::FILE* stream);
// Writes UTF-8 `text`: to a console as the characters it stands for, elsewhere as it is.
void Write(std::FILE* stream, std::string_view text);
void Print(std::FILE* stream, const char* format, ...) VEXMORA_PRINTF(2, 3);
std::string Format(const char* format, ...) VEXMORA_PRINTF(1, 2);
// The message for the last failed write to a standard stream.
std::string OutputFailure();
// Writes `text` to standard error at once, through no buffer or lock, as a signal
// handler may.
void WriteErrorFromSignalHandler(std::string_view text) noexcept;

}  // namespace vexmora::cli
