// The file that takes an output's place on Windows: beside the file the output's links
// lead to, marked for deletion until it is put there where asked, read-only where the
// replaced file was.
#include <string>

#include "conversion/base/utf.h"
#include "conversion/io/file_io_native.h"
#include "conversion/io/folders.h"
#include "conversion/io/paths.h"
#include "conversion/io/system_error.h"
#include "conversion/io/win32/win32_calls.h"

namespace vexmora {
namespace native {
namespace {

// A file that is not there, nor the folder it would be in, is no failure.
void ThrowUnlessMissing(int error, const std::string& path) {
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ThrowSystemError(error, path);
}

// Gives the open file the read-only attribute of the file it replaces, as the POSIX half
// gives it the replaced file's mode; the handle still writes. Best effort, as a mode is.
void KeepReadOnly(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return;
  FILE_BASIC_INFO basic{};  // times of 0 are left as they are
  basic.FileAttributes = info.dwFileAttributes | FILE_ATTRIBUTE_READONLY;
  ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// `path` without the \\?\ form's prefix: C:\..., \\server\share\...
std::wstring PlainPath(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

// The file `handle` was opened on by `name`, its links followed, as a name the system
// takes; `name` itself where that is the same file by the same path, or cannot be told.
std::wstring FinalName(HANDLE handle, const std::wstring& name) {
  std::wstring final_name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, final_name.data(),
                                                     static_cast<DWORD>(final_name.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return name;
    if (length < final_name.size()) {
      final_name.resize(length);
      break;
    }
    final_name.resize(length);
  }
  const DWORD needed = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return name;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return name;
  full.resize(length);
  const std::wstring a = PlainPath(final_name), b = PlainPath(full);
  if (::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                             TRUE) == CSTR_EQUAL) {
    return name;
  }
  return final_name;
}

// Opens the output `name` where it is there, to see that it is writable: a device or a pipe
// stays open to be written into (`direct`); a file's place is where its links lead.
// Returns whether that file is read-only.
bool OpenExisting(const std::wstring& name, const std::string& target, Replacement& file) {
  const HANDLE existing = ::CreateFileW(name.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    ThrowUnlessMissing(LastError(), target);
    return false;
  }
  if (::GetFileType(existing) != FILE_TYPE_DISK) {
    file.handle = Native(existing);
    file.direct = true;
    return false;
  }
  // A link stays: the file it leads to is replaced, by a temporary beside that file.
  const std::wstring place = FinalName(existing, name);
  BY_HANDLE_FILE_INFORMATION info;
  const bool read_only = ::GetFileInformationByHandle(existing, &info) && IsReadOnlyFile(info.dwFileAttributes);
  ::CloseHandle(existing);
  if (place != name) {
    CheckLinkOwner(name, target, target);
    file.place = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(place.data()), place.size()));
  }
  file.replaces = true;
  return read_only;
}

// A new file under a fresh name beside `file.place`, told to `announce`; one to be marked
// for deletion (`unnamed`) is opened with the right to delete it.
HANDLE OpenTemporary(const std::string& target, bool unnamed, const Announce& announce, Replacement& file) {
  const DWORD access = unnamed ? GENERIC_WRITE | DELETE : GENERIC_WRITE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  file.number = MakeNumberedBeside(
      file.place, target,
      [&handle, access](const std::string& candidate) {
        handle = ::CreateFileW(SystemPath(candidate).c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE ? 0 : LastError();
      },
      announce);
  file.temp_path = TempPathBeside(file.place, file.number);
  return handle;
}

}  // namespace

// While set, the system removes the file when its last handle closes, also
// when the process is killed; cleared just before the file is renamed in.
int MarkForDeletion(NativeHandle handle, bool remove) noexcept {
  FILE_DISPOSITION_INFO info;
  info.DeleteFile = remove ? TRUE : FALSE;
  return ::SetFileInformationByHandle(Handle(handle), FileDispositionInfo, &info, sizeof info) != 0 ? 0
                                                                                                     : LastError();
}

int NameUnnamed(NativeHandle, const std::string&) { return kUnsupported; }

void KeepReadOnlyOf(const std::string& place, NativeHandle handle) {
  if (IsReadOnlyFile(::GetFileAttributesW(SystemPath(place).c_str()))) KeepReadOnly(Handle(handle));
}

}  // namespace native

Replacement OpenReplacement(const std::string& target, bool unnamed, const Announce& announce) {
  if (IsStandardOutput(target)) return StandardOutputReplacement(target);
  const std::wstring name = native::SystemPath(target);  // a name the system cannot take fails as itself
  CheckWindowsName(target);
  Replacement file;
  file.place = target;
  // An existing output must be writable; a device or a pipe is written into, never replaced.
  const bool read_only = native::OpenExisting(name, target, file);
  if (file.direct) return file;
  const HANDLE handle = native::OpenTemporary(target, unnamed, announce, file);
  file.handle = native::Native(handle);
  // A file marked for deletion cannot be read-only: TempFile gives the attribute on Commit.
  if (read_only && !unnamed) native::KeepReadOnly(handle);
  return file;
}

}  // namespace vexmora
