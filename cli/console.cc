/*
 * Formats printf-style text of whatever length and waits for a line on standard input, with
 * printing left to the platform's Write.
 */
#include "console.h"

#include <cstdarg>

namespace vexmora::cli {
namespace {

std::string FormatList(const char* format, std::va_list args) {
  char small[512];
  std::va_list again;
  // The first vsnprintf uses up args, so a second pass needs this copy, which each return path
  // must end.
  va_copy(again, args);
  const int size = std::vsnprintf(small, sizeof small, format, args);
  if (size < 0) {
    va_end(again);
    return {};
  }
  // 511 characters fit with their terminator; 512 take the second pass.
  if (static_cast<std::size_t>(size) < sizeof small) {
    va_end(again);
    return std::string(small, static_cast<std::size_t>(size));
  }
  // The extra byte holds the terminator, dropped again by pop_back.
  std::string large(static_cast<std::size_t>(size) + 1, '\0');
  std::vsnprintf(large.data(), large.size(), format, again);
  va_end(again);
  large.pop_back();
  return large;
}

}  // namespace

std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatList(format, args);
  va_end(args);
  return text;
}

void WaitForEnter(std::string_view prompt) {
  Write(stdout, prompt);
  std::fflush(stdout);
  // End of input also ends the wait, so a closed stdin cannot hang it.
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace vexmora::cli
