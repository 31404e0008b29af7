// Names and codes on Windows: the system's form of a name, GetLastError()'s kinds, and the
// system's comparison of file names.
#include <optional>
#include <string>
#include <string_view>

#include "conversion/base/utf.h"
#include "conversion/io/file_io_native.h"
#include "conversion/io/folders.h"
#include "conversion/io/paths.h"
#include "conversion/io/system_error.h"
#include "conversion/io/win32/win32_calls.h"

namespace vexmora {
namespace native {
namespace {

// Whether another handle on the file keeps it from being deleted or renamed over: it is
// then held open by a program, not closed to us by its permissions.
bool IsHeldOpen(const std::string& path) noexcept {
  const std::optional<std::wstring> name = SystemName(path);
  if (!name) return false;
  const HANDLE probe = ::CreateFileW(name->c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

std::wstring SystemPath(const std::string& path) {
  CheckName(path);
  const auto wide = Utf8ToUtf16(path);
  if (!wide) ThrowFailure(FailureKind::kInvalidName, path);
  std::wstring name(wide->begin(), wide->end());
  // No file system takes a longer name in one folder; wine would call it "not found".
  std::size_t component = 0;
  for (const wchar_t c : name) {
    component = c == L'\\' || c == L'/' ? 0 : component + 1;
    if (component > 255) ThrowFailure(FailureKind::kInvalidName, path);
  }
  // 248: the longest name CreateDirectoryW takes without the \\?\ form.
  if (name.size() < 248 || name.starts_with(L"\\\\?\\")) return name;
  const DWORD needed = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (needed == 0) ThrowSystemError(LastError(), path);
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) ThrowSystemError(LastError(), path);
  full.resize(length);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::optional<std::wstring> SystemName(const std::string& path) {
  try {
    return SystemPath(path);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

void CheckPath(const std::string& path) { SystemPath(path); }

FailureKind KindOf(int code, const std::string& path) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FailureKind::kInUse;
    case ERROR_FILE_NOT_FOUND:
      return FailureKind::kNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:  // a folder where a file was expected
      return FailureKind::kInvalidName;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FailureKind::kTooManyOpen;
    case ERROR_ACCESS_DENIED:
      // A file opened elsewhere without the right to delete it cannot be replaced either.
      return IsHeldOpen(path) ? FailureKind::kInUse : FailureKind::kAccessDenied;
    case ERROR_WRITE_PROTECT:
      return FailureKind::kAccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FailureKind::kDiskFull;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FailureKind::kExists;
    default:
      return FailureKind::kOther;
  }
}

}  // namespace native

bool IsStandardOutput(const std::string& path) noexcept { return path == "-"; }

bool SameFileName(std::string_view a, std::string_view b) noexcept {
  try {
    const std::u16string wide_a = Utf8ToUtf16Lenient(a);
    const std::u16string wide_b = Utf8ToUtf16Lenient(b);
    // The comparison NTFS makes: each UTF-16 unit in upper case by the system's table.
    return ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(wide_a.data()), static_cast<int>(wide_a.size()),
                                  reinterpret_cast<const wchar_t*>(wide_b.data()), static_cast<int>(wide_b.size()),
                                  TRUE) == CSTR_EQUAL;
  } catch (...) {
    return false;
  }
}

}  // namespace vexmora
