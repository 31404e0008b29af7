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
// What a file argument names. POSIX shells expand * and ? themselves, so there it stands as
// typed. cmd passes them on as typed, so on Windows an argument with either in its name
// stands for the names in its folder that match (wildcards.h), each after the folder as
// typed; throws NoMatch where none does, or where the folder holds a wildcard.
std::vector<std::string> FileArguments(const std::string& arg);
// Binary streams, so what is printed is byte for byte the same on every platform.
void PrepareStreams();
bool IsTerminal(std::FILE* stream);
// Writes UTF-8 `text`: to a console as the characters it stands for, elsewhere as it is.
void Write(std::FILE* stream, std::string_view text);
std::string Format(const char* format, ...) VEXMORA_PRINTF(1, 2);
// How many processes share this one's console: 1 when it is the program's own, made for it
// as for a program double-clicked in Explorer; 0 with no console, and on POSIX.
unsigned long ConsoleProcessCount();
// With nothing to do in a console of its own, the help is shown until Enter, for the
// console closes when the program ends.
inline bool HoldsConsoleForHelp(std::size_t argument_count, unsigned long console_processes) {
  return argument_count == 0 && console_processes == 1;
}
// Prints `prompt` and reads standard input up to a line end or its end.
void WaitForEnter(std::string_view prompt);
// The message for the last failed write to a standard stream.
std::string OutputFailure();
// Writes `text` to standard error at once, through no buffer or lock, as a signal
// handler may.
void WriteErrorFromSignalHandler(std::string_view text) noexcept;

}  // namespace vexmora::cli
