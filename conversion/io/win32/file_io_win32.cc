// The file layer on Windows: the system calls behind file_io_native.h, wide-character
// Win32 calls and GetLastError() codes.
#include "conversion/io/win32/windows_api.h"

#include <atomic>
#include <optional>
#include <vector>

#include "conversion/base/utf.h"
#include "conversion/io/file_io.h"
#include "conversion/io/file_io_native.h"
#include "conversion/io/paths.h"

namespace vexmora {
namespace {

HANDLE Handle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
NativeHandle Native(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

int LastError() { return static_cast<int>(::GetLastError()); }

// A file that is not there, nor the folder it would be in, is no failure.
void ThrowUnlessMissing(int error, const std::string& path) {
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ThrowSystemError(error, path);
}

// The name as the system takes it. Long names get the \\?\ form, which lifts
// the 260-character limit but takes only full paths with "\".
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

NativeHandle OpenOrThrow(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                         DWORD flags) {
  const std::wstring name = SystemPath(path);
  // No security attributes: the handle is never inherited by child processes.
  const HANDLE handle =
      ::CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowSystemError(LastError(), path);
  return Native(handle);
}

// A file (no folder) with the read-only attribute, Windows' form of a mode without write
// permission.
bool IsReadOnlyFile(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

DWORD WithoutReadOnly(DWORD attributes) {
  const DWORD rest = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  return rest != 0 ? rest : FILE_ATTRIBUTE_NORMAL;
}

// Renames over `to` whatever its read-only attribute, as POSIX renames over a file whatever
// its mode: Windows refuses to, so the attribute is cleared for the rename, and given back
// where the rename fails all the same. 0 or the system's code.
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

// Gives the open file the read-only attribute of the file it replaces, as the POSIX half
// gives it the replaced file's mode; the handle still writes. Best effort, as a mode is.
void KeepReadOnly(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return;
  FILE_BASIC_INFO basic{};  // times of 0 are left as they are
  basic.FileAttributes = info.dwFileAttributes | FILE_ATTRIBUTE_READONLY;
  ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// Whether the open file is owned by the user running the job, or by the system or the
// administrators (Windows' root); true where that cannot be told.
bool OwnedByUsOrTheSystem(HANDLE handle) {
  DWORD needed = 0;
  ::GetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return true;
  std::vector<unsigned char> descriptor(needed);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION, descriptor.data(), needed, &needed) ||
      !::GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || owner == nullptr) {
    return true;
  }
  if (::IsWellKnownSid(owner, WinLocalSystemSid) || ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) {
    return true;
  }
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  const bool known = size != 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  return !known || ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

// In a shared folder anyone may plant a link to a file that only the user running the job
// may write: a symbolic link at `path` (`name` as the system takes it) is followed only
// where that user or the system made it, or its owner cannot be read. Fails against `known`.
void CheckLinkOwner(const std::wstring& name, const std::string& path, const std::string& known) {
  const HANDLE link = ::CreateFileW(name.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr);
  if (link == INVALID_HANDLE_VALUE) return;
  FILE_ATTRIBUTE_TAG_INFO tag;
  const bool foreign = ::GetFileInformationByHandleEx(link, FileAttributeTagInfo, &tag, sizeof tag) &&
                       (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                       tag.ReparseTag == IO_REPARSE_TAG_SYMLINK && !OwnedByUsOrTheSystem(link);
  ::CloseHandle(link);
  if (foreign) throw FileError("'" + path.substr(NameStart(path)) + "' is a link of another user", known);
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
  // Both in the plain form: C:\..., \\server\share\...
  const auto plain = [](std::wstring path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
  };
  const std::wstring a = plain(final_name), b = plain(full);
  if (::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                             TRUE) == CSTR_EQUAL) {
    return name;
  }
  return final_name;
}

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

DWORD TransferSize(std::size_t size) {
  return static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
}

// Whether another handle on the file keeps it from being deleted or renamed over: it is
// then held open by a program, not closed to us by its permissions.
bool IsHeldOpen(const std::string& path) noexcept {
  const std::optional<std::wstring> name = native::SystemName(path);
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

namespace native {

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

void CheckPath(const std::string& path) { SystemPath(path); }

NativeHandle OpenStandardOutput(const std::string& path) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) ThrowSystemError(ERROR_INVALID_HANDLE, path);
  // WriteFile on it is binary: no C runtime's text mode stands between.
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), out, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    ThrowSystemError(LastError(), path);
  }
  return Native(copy);
}

NativeHandle OpenForReading(const std::string& path) {
  // A device would be read as if it were the file, or waited on without end.
  if (const std::string fault = DeviceNameFault(path); !fault.empty()) throw FileError(fault, path);
  // A folder fails here with "access denied", as Windows programs report it.
  return OpenOrThrow(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN);
}

NativeHandle OpenForWriting(const std::string& path) {
  CheckWindowsName(path);
  return OpenOrThrow(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

void Close(NativeHandle handle) noexcept { ::CloseHandle(Handle(handle)); }

// The file system hands back what lies beyond the end when the file is closed.
void CloseWritten(NativeHandle handle, std::uint64_t, bool, const std::string& path) {
  if (!::CloseHandle(Handle(handle))) ThrowSystemError(LastError(), path);
}

bool IsFolder(NativeHandle handle) noexcept {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(Handle(handle), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFolder(const std::string& path) noexcept {
  try {
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  } catch (const FileError&) {
    return false;
  }
}

std::uint64_t SizeOf(NativeHandle handle, const std::string& path) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(Handle(handle), &size)) ThrowSystemError(LastError(), path);
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t ReadSome(NativeHandle handle, void* buffer, std::size_t size, const std::string& path) {
  DWORD got = 0;
  if (!::ReadFile(Handle(handle), buffer, TransferSize(size), &got, nullptr)) {
    const int error = LastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    ThrowSystemError(error, path);
  }
  return got;
}

std::size_t WriteSome(NativeHandle handle, const void* data, std::size_t size,
                      const std::string& path) {
  DWORD put = 0;
  if (!::WriteFile(Handle(handle), data, TransferSize(size), &put, nullptr)) {
    ThrowSystemError(LastError(), path);
  }
  return put;
}

void Seek(NativeHandle handle, std::uint64_t offset, const std::string& path) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(Handle(handle), to, nullptr, FILE_BEGIN)) {
    ThrowSystemError(LastError(), path);
  }
}

std::uint64_t PositionOf(NativeHandle handle) noexcept {
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  if (!::SetFilePointerEx(Handle(handle), zero, &at, FILE_CURRENT)) return 0;
  return static_cast<std::uint64_t>(at.QuadPart);
}

bool Preallocate(NativeHandle handle, std::uint64_t size) noexcept {
  FILE_ALLOCATION_INFO info;
  info.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(Handle(handle), FileAllocationInfo, &info, sizeof info) != 0;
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

namespace {
std::atomic<int> g_holds{0};
std::atomic<bool> g_stopping{false};  // the console's handler has taken over
}  // namespace

void HoldInterrupts(bool hold) noexcept {
  if (!hold) {
    g_holds.fetch_sub(1);
    return;
  }
  g_holds.fetch_add(1);
  if (!g_stopping.load()) return;
  // The handler removes the temporaries and the process ends: nothing more is begun.
  g_holds.fetch_sub(1);
  for (;;) ::Sleep(INFINITE);
}

void HoldForTemporary(bool hold) noexcept { HoldInterrupts(hold); }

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

// --- TempFile

namespace {

// While set, the system removes the file when its last handle closes, also
// when the process is killed; cleared just before the file is renamed in.
bool MarkForDeletion(NativeHandle handle, bool remove) {
  FILE_DISPOSITION_INFO info;
  info.DeleteFile = remove ? TRUE : FALSE;
  return ::SetFileInformationByHandle(Handle(handle), FileDispositionInfo, &info, sizeof info) != 0;
}

}  // namespace

Replacement OpenReplacement(const std::string& target, bool unnamed, const Announce& announce) {
  if (IsStandardOutput(target)) return StandardOutputReplacement(target);
  const std::wstring name = SystemPath(target);  // a name the system cannot take fails as itself
  CheckWindowsName(target);
  Replacement file;
  file.place = target;
  // An existing output must be writable; a device or a pipe is written into, never replaced.
  const HANDLE existing = ::CreateFileW(name.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool read_only = false;
  if (existing != INVALID_HANDLE_VALUE) {
    if (::GetFileType(existing) != FILE_TYPE_DISK) {
      file.handle = Native(existing);
      file.direct = true;
      return file;
    }
    // A link stays: the file it leads to is replaced, by a temporary beside that file.
    const std::wstring place = FinalName(existing, name);
    BY_HANDLE_FILE_INFORMATION info;
    read_only = ::GetFileInformationByHandle(existing, &info) && IsReadOnlyFile(info.dwFileAttributes);
    ::CloseHandle(existing);
    if (place != name) {
      CheckLinkOwner(name, target, target);
      file.place = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(place.data()), place.size()));
    }
    file.replaces = true;
  } else {
    ThrowUnlessMissing(LastError(), target);
  }
  // A file to be marked for deletion (`unnamed`) is opened with the right to delete it.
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
  file.handle = Native(handle);
  // A file marked for deletion cannot be read-only: TempFile gives the attribute on Commit.
  if (read_only && !unnamed) KeepReadOnly(handle);
  return file;
}

TempFile::TempFile(const std::string& target) : target_(target) {
  Replacement file = OpenReplacement(target_, true, nullptr);
  place_ = std::move(file.place);
  temp_path_ = std::move(file.temp_path);
  direct_ = file.direct;
  // Write failures, too, are reported against the name the user knows.
  writer_.Adopt(target_, file.handle, file.stream);
  // Where the file system cannot, the destructor removes it by name.
  if (!direct_) marked_ = MarkForDeletion(writer_.handle(), true);
}

TempFile::~TempFile() {
  if (committed_ || temp_path_.empty()) return;
  writer_.Discard();
  if (!marked_) native::Remove(temp_path_);
}

void TempFile::Commit() {
  if (direct_) {
    writer_.Close();
    committed_ = true;
    return;
  }
  writer_.Flush();
  if (marked_ && !MarkForDeletion(writer_.handle(), false)) ThrowSystemError(LastError(), target_);
  marked_ = false;
  const std::wstring place = SystemPath(place_);
  if (IsReadOnlyFile(::GetFileAttributesW(place.c_str()))) KeepReadOnly(Handle(writer_.handle()));
  writer_.Close();
  if (const int code = RenameOver(SystemPath(temp_path_), place)) ThrowSystemError(code, target_);
  committed_ = true;
}

// --- helpers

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

std::vector<std::string> FileNamesIn(const std::string& folder, std::string_view part) {
  std::vector<std::string> names;
  std::wstring pattern;
  try {
    pattern = SystemPath(folder.empty() ? std::string(".") : folder);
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

namespace {

void (*g_on_interrupt)() noexcept = nullptr;

// Runs on a thread of its own; FALSE lets the system end the process as it would have.
BOOL WINAPI OnConsoleInterrupt(DWORD) {
  // A temporary being made, or files being put in place, are done first; then the job
  // begins nothing more.
  native::g_stopping.store(true);
  while (native::g_holds.load() > 0) ::Sleep(1);
  staging::RemoveAll([](const char* path) noexcept { native::Remove(path); });
  if (g_on_interrupt != nullptr) g_on_interrupt();
  return FALSE;
}

}  // namespace

void RemoveTemporariesOnInterrupt(void (*also)() noexcept) {
  // A temporary being written is marked for deletion, and the system removes it when the
  // process ends; the staged ones, closed already, the handler removes.
  g_on_interrupt = also;
  ::SetConsoleCtrlHandler(OnConsoleInterrupt, TRUE);
}

void CheckLinksIn(const std::string& folder, const std::function<bool(std::string_view)>& is_output) {
  std::string name = folder.empty() ? std::string(".") : folder;
  // "folder\" would name what the link leads to; a root (C:\) is never a link.
  while (name.size() > 1 && IsSeparator(name.back()) && name[name.size() - 2] != ':') name.pop_back();
  std::wstring pattern;
  try {
    pattern = SystemPath(name);
  } catch (const FileError&) {
    return;  // each output fails as it comes
  }
  CheckLinkOwner(pattern, name, folder);
  pattern += L"\\*";
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  try {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
          found.dwReserved0 != IO_REPARSE_TAG_SYMLINK) {
        continue;
      }
      const std::string entry =
          Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(found.cFileName)));
      if (!is_output(entry)) continue;
      const std::string path = JoinPath(name, entry);
      CheckLinkOwner(SystemPath(path), path, path);
    } while (::FindNextFileW(search, &found));
  } catch (...) {
    ::FindClose(search);
    throw;
  }
  ::FindClose(search);
}

namespace native {

std::optional<std::wstring> SystemName(const std::string& path) {
  try {
    return SystemPath(path);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

}  // namespace native

}  // namespace vexmora
