#include "console.h"

#include <cstdarg>

namespace vexmora::cli {

void Print(std::FILE* stream, const char* format, ...) {
  char small[512];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (size < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(size) < sizeof small) {
    va_end(again);
    Write(stream, std::string_view(small, static_cast<std::size_t>(size)));
    return;
  }
  std::string large(static_cast<std::size_t>(size) + 1, '\0');
  std::vsnprintf(large.data(), large.size(), format, again);
  va_end(again);
  large.pop_back();
  Write(stream, large);
}

}  // namespace vexmora::cli
