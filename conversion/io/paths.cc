#include "conversion/io/paths.h"

#include "conversion/base/error.h"
#include "conversion/base/wording.h"

namespace vexmora {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:" at the start of a Windows path.
bool HasDrive(std::string_view path, PathStyle style) {
  return style == PathStyle::kWindows && path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
}

// Just past the last separator; 0 where there is none.
std::size_t AfterLastSeparator(std::string_view path, PathStyle style) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1], style)) return i;
  }
  return 0;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// A digit 1-9, or the superscript one, two or three (UTF-8) that Windows takes as one.
bool IsPortDigit(std::string_view text) {
  if (text.size() == 1) return text[0] >= '1' && text[0] <= '9';
  return text == "\xC2\xB9" || text == "\xC2\xB2" || text == "\xC2\xB3";
}

// Windows opens the device for its name before the first dot, trailing spaces dropped.
bool IsDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (SameLetters(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view port = stem.substr(0, 3);
  return (SameLetters(port, "COM") || SameLetters(port, "LPT")) && IsPortDigit(stem.substr(3));
}

}  // namespace

bool IsSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

std::size_t NameStart(std::string_view path, PathStyle style) {
  if (style == PathStyle::kPosix) return AfterLastSeparator(path, style);
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1], style) || path[i - 1] == ':') return i;
  }
  return 0;
}

std::string_view FolderPrefix(std::string_view path, PathStyle style) {
  const std::size_t end = AfterLastSeparator(path, style);
  if (end == 0 && HasDrive(path, style)) return path.substr(0, 2);
  return path.substr(0, end);
}

std::string FolderOf(std::string_view path, PathStyle style) {
  std::string_view folder = FolderPrefix(path, style);
  const std::size_t root = folder.size() >= 3 && HasDrive(folder, style) ? 3 : 1;
  while (folder.size() > root && IsSeparator(folder.back(), style)) folder.remove_suffix(1);
  return std::string(folder);
}

std::string JoinPath(std::string_view folder, std::string_view name, PathStyle style) {
  std::string joined(folder);
  const bool ends_folder = folder.empty() || IsSeparator(folder.back(), style) ||
                           (folder.size() == 2 && HasDrive(folder, style));
  // A Windows folder written with "/" alone goes on that way, as the user wrote it.
  const bool slashes_only = folder.find('/') != std::string_view::npos &&
                            folder.find('\\') == std::string_view::npos;
  if (!ends_folder) joined += style == PathStyle::kWindows && !slashes_only ? '\\' : '/';
  joined += name;
  return joined;
}

namespace {

// The first level of `path` that Windows would not keep as named; with `devices_only`, only
// a device name counts.
std::string LevelFault(std::string_view path, PathStyle style, bool devices_only) {
  if (style != PathStyle::kWindows) return {};
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end], style)) ++end;
    std::string_view level = path.substr(start, end - start);
    // "COM1:" is the device as well: the colons after a name are dropped.
    std::size_t colons = 0;
    while (colons < level.size() && level[level.size() - 1 - colons] == ':') ++colons;
    // A drive ("C:fw.shx") is not part of the name.
    if (const auto colon = level.substr(0, level.size() - colons).rfind(':'); colon != std::string_view::npos) {
      level.remove_prefix(colon + 1);
    }
    if (IsDeviceName(level.substr(0, level.size() - colons))) return Quoted(level) + " is a device name on Windows";
    level.remove_suffix(colons);
    if (!devices_only && !level.empty() && level != "." && level != ".." &&
        (level.back() == ' ' || level.back() == '.')) {
      return Quoted(level) + " ends in a space or a dot, which Windows drops";
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string WindowsNameFault(std::string_view path, PathStyle style) { return LevelFault(path, style, false); }

std::string DeviceNameFault(std::string_view path, PathStyle style) { return LevelFault(path, style, true); }

void CheckWindowsName(const std::string& path, PathStyle style) {
  const std::string fault = WindowsNameFault(path, style);
  if (!fault.empty()) throw FileError(fault, path);
}

bool SameName(std::string_view a, std::string_view b, PathStyle style) {
  if (style == PathStyle::kPosix) return a == b;
  if constexpr (kNativePathStyle == PathStyle::kWindows) return SameFileName(a, b);
  return SameLetters(a, b);
}

std::string_view DigitsAfterName(std::string_view longer, std::string_view shorter, PathStyle style) {
  // Digits are one byte each: every cut after a digit is a cut between characters.
  for (std::size_t cut = longer.size(); cut > 0 && longer[cut - 1] >= '0' && longer[cut - 1] <= '9'; --cut) {
    if (SameName(longer.substr(0, cut - 1), shorter, style)) return longer.substr(cut - 1);
  }
  return {};
}

}  // namespace vexmora
