// The command line on POSIX: arguments and text are bytes, passed through.
#include <unistd.h>

#include <cerrno>

#include "console.h"
#include "conversion/io/file_io.h"

namespace vexmora::cli {

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::vector<std::string> FileArguments(const std::string& arg) { return {arg}; }

void PrepareStreams() {}

// A terminal outlives the programs it runs.
unsigned long ConsoleProcessCount() { return 0; }

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // Standard error is told at once, whatever buffer a caller may have set on it.
  if (stream == stderr) std::fflush(stream);
}

void WriteErrorFromSignalHandler(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string OutputFailure() {
  const int error = errno;
  return error != 0 ? MessageForSystemError(error, "/dev/stdout") : "I/O error";
}

}  // namespace vexmora::cli
