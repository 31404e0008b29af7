// Putting files in place on Windows: renames over a file whatever its read-only attribute,
// as POSIX renames over a file whatever its mode.
#include <string>

#include "conversion/io/file_io_native.h"
#include "conversion/io/win32/win32_calls.h"

namespace vexmora::native {
namespace {

DWORD WithoutReadOnly(DWORD attributes) {
  const DWORD rest = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  return rest != 0 ? rest : FILE_ATTRIBUTE_NORMAL;
}

// Renames over `to` whatever its read-only attribute: Windows refuses to, so the attribute
// is cleared for the rename, and given back where the rename fails all the same. 0 or the
// system's code.
int RenameOver(const std::wstring& from, const std::wstring& to) {
  constexpr DWORD kHow = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExW(from.c_str(), to.c_str(), kHow)) return 0;
  const int error = LastError();
  const DWORD attributes = ::GetFileAttributesW(to.c_str());
  if (error != ERROR_ACCESS_DENIED || !IsReadOnlyFile(attributes)) return error;
  if (!::SetFileAttributesW(to.c_str(), WithoutReadOnly(attributes))) return error;
  if (::MoveFileExW(from.c_str(), to.c_str(), kHow)) return 0;
  const int again = LastError();
  ::SetFileAttributesW(to.c_str(), attributes);
  return again;
}

}  // namespace

bool IsReadOnlyFile(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Presence PresenceOf(const std::string& path) noexcept {
  try {
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Presence::kNone;
    // A link to a file is replaced as a file is, as every rename over it does; the
    // places files are put in are links followed already (OpenReplacement).
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Presence::kOther : Presence::kFile;
  } catch (const FileError&) {
    return Presence::kNone;
  }
}

int Rename(const std::string& from, const std::string& to) {
  return RenameOver(SystemPath(from), SystemPath(to));
}

int PlaceNew(const std::string& from, const std::string& to) {
  return ::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), MOVEFILE_WRITE_THROUGH)
             ? 0
             : LastError();
}

int Exchange(const std::string&, const std::string&) { return kUnsupported; }

int KeepAside(const std::string& place, const std::string& aside) {
  return ::MoveFileExW(SystemPath(place).c_str(), SystemPath(aside).c_str(), MOVEFILE_WRITE_THROUGH)
             ? 0
             : LastError();
}

void Remove(const std::string& path) noexcept {
  try {
    const std::wstring name = SystemPath(path);
    if (::DeleteFileW(name.c_str())) return;
    // A read-only file goes too, as unlink() removes a file whatever its mode.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (!IsReadOnlyFile(attributes) || !::SetFileAttributesW(name.c_str(), WithoutReadOnly(attributes))) return;
    if (!::DeleteFileW(name.c_str())) ::SetFileAttributesW(name.c_str(), attributes);
  } catch (const FileError&) {
    // A name the system never took was never made.
  }
}

}  // namespace vexmora::native
