// The one failure type every job throws, with the system's fixed texts it carries.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vexmora {

// Where in a flash file's text the input is at fault, counted from 1 (lines from the first
// after the header block); 0 where it is not known.
struct TextPlace {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  char found = 0;  // the character at the column
};

// A failure as the user sees it: the exact message, plus the path it concerns
// (empty where no file is involved, as for a bad hex pair) and where in its text, once known.
// The job that knows more of either than the code that failed adds it on the way out.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, std::string path = {})
      : std::runtime_error(ShowNul(message)), path_(std::move(path)) {}
  const std::string& path() const noexcept { return path_; }
  const TextPlace& place() const noexcept { return place_; }
  void set_path(std::string path) { path_ = std::move(path); }
  void set_line(std::uint64_t line) noexcept { place_.line = line; }
  void set_column(std::uint64_t column, char found) noexcept {
    place_.column = column;
    place_.found = found;
  }

 private:
  // Every front end shows what() as a C string, where a NUL from the input
  // (a list's part number, a flash file's data) would cut the message short.
  static std::string ShowNul(std::string text) {
    for (auto at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2)) {
      text.replace(at, 1, "\\0");
    }
    return text;
  }

  std::string path_;
  TextPlace place_;
};

// Text that should be a number and is none ("'$XY' is not a valid integer value"): the one
// failure that has a place in the text.
class TextError : public FileError {
 public:
  using FileError::FileError;
};

inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kInvalidFilename = "Invalid filename";
inline constexpr std::string_view kTooManyOpenFiles = "Too many open files";
inline constexpr std::string_view kAccessDenied = "File access denied";
inline constexpr std::string_view kReadBeyondEnd = "Read beyond end of file";
inline constexpr std::string_view kDiskFull = "Disk full";
// What a list that is none, or a list whose parts do not fit it, fails with.
inline constexpr const char* kWrongFile = "Wrong file!";

}  // namespace vexmora
