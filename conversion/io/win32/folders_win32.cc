// Folders on Windows: what a path names, one level made past a drive or a share, the files
// in one.
#include <string>
#include <vector>

#include "conversion/base/utf.h"
#include "conversion/io/file_io_native.h"
#include "conversion/io/folders.h"
#include "conversion/io/system_error.h"
#include "conversion/io/win32/win32_calls.h"

namespace vexmora {
namespace native {

bool IsFolder(const std::string& path) noexcept {
  try {
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  } catch (const FileError&) {
    return false;
  }
}

int MakeFolder(const std::string& path) {
  return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) ? 0 : LastError();
}

std::size_t FirstFolderLevel(const std::string& path) {
  // The drive (C:) and a share (\\server\share) are there or not; they are never made.
  if (path.starts_with("\\\\") || path.starts_with("//")) {
    return path.find_first_of("\\/", path.find_first_of("\\/", 2) + 1);
  }
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

}  // namespace native

std::vector<std::string> FileNamesIn(const std::string& folder, std::string_view part) {
  std::vector<std::string> names;
  std::wstring pattern;
  try {
    pattern = native::SystemPath(folder.empty() ? std::string(".") : folder);
  } catch (const FileError&) {
    return names;
  }
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Nothing in it yet; any other reason leaves the names unknown.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) return names;
    // A file where the folder would be holds no names: making the folder then says why.
    if (IsFile(folder)) return names;
    ThrowSystemError(static_cast<int>(error), folder);
  }
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string name = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(found.cFileName)));
    if (name.find(part) != std::string::npos) names.push_back(std::move(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

}  // namespace vexmora
