#include "paths.h"

#include "file_io.h"

namespace vexmora {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:" at the start of a Windows path.
bool HasDrive(std::string_view path, PathStyle style) {
  return style == PathStyle::kWindows && path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
}

// Just past the last separator; 0 where there is none.
std::size_t AfterLastSeparator(std::string_view path, PathStyle style) {
  // The index runs one past the character looked at, so the unsigned count stops at 0 without
  // wrapping, and the hit is already the name's start: "a/b" gives 2.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1], style)) return i;
  }
  return 0;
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
  // "C:fw.shx" has no separator, yet dropping "C:" would move a sibling to another drive's folder.
  if (end == 0 && HasDrive(path, style)) return path.substr(0, 2);
  return path.substr(0, end);
}

std::string JoinPath(std::string_view folder, std::string_view name, PathStyle style) {
  std::string joined(folder);
  // A bare "C:" gets no separator, since "C:\fw" is in the drive's root and "C:fw" in its current
  // folder. "C:out" is longer than two and does get one.
  const bool ends_folder = folder.empty() || IsSeparator(folder.back(), style) ||
                           (folder.size() == 2 && HasDrive(folder, style));
  // A Windows folder written with "/" alone goes on that way, as the user wrote it.
  const bool slashes_only = folder.find('/') != std::string_view::npos &&
                            folder.find('\\') == std::string_view::npos;
  if (!ends_folder) joined += style == PathStyle::kWindows && !slashes_only ? '\\' : '/';
  joined += name;
  return joined;
}

std::string CutExtension(const std::string& path, std::string_view ext) {
  // The last one, so the split of fw.lst.shx (fw.lst.lst) assembles back its own parts.
  const std::size_t start = NameStart(path);
  // The search covers the whole path, so a hit before the name's start is discarded: "a.lst/fw"
  // stays whole for ".lst".
  const auto found = path.rfind(ext);
  return found == std::string::npos || found < start ? path : path.substr(0, found);
}

std::string FolderBeside(const std::string& path, std::string_view folder) {
  return std::string(FolderPrefix(path)) + std::string(folder);
}

std::string BaseIn(const std::string& folder_path, const std::string& path, std::string_view ext) {
  return JoinPath(folder_path, CutExtension(path.substr(NameStart(path)), ext));
}

std::string OutputBaseIn(const std::string& folder_path, const std::string& path,
                         std::string_view ext) {
  CreateFolder(folder_path);
  return BaseIn(folder_path, path, ext);
}

std::string OutputBase(const std::string& path, std::string_view ext, std::string_view folder) {
  if (folder.empty()) return CutExtension(path, ext);
  // For "d/fw.shx", ".shx" and "out" this gives "d/out/fw" on POSIX.
  return OutputBaseIn(FolderBeside(path, folder), path, ext);
}

// The number is appended as given, with no padding: "fw" and "2" make "fw2.bin".
std::string PartFileName(std::string_view base, std::string_view number) {
  std::string name(base);
  name += number;
  name += ".bin";
  return name;
}

}  // namespace vexmora
