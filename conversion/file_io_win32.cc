// The file layer on Windows: wide-character Win32 calls and GetLastError() codes.
#include "file_io.h"

#include "windows_api.h"

#include <cstdio>
#include <random>

#include "utf.h"

namespace vexmora {
namespace {

HANDLE Handle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
NativeHandle Native(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

int LastError() { return static_cast<int>(::GetLastError()); }

// The name as the system takes it. Long names get the \\?\ form, which lifts
// the 260-character limit but takes only full paths with "\".
std::wstring SystemPath(const std::string& path) {
  // An embedded NUL would silently shorten the name the system sees.
  const auto wide = path.find('\0') == std::string::npos ? Utf8ToUtf16(path) : std::nullopt;
  if (path.empty() || !wide) throw FileError(std::string(kInvalidFilename), path);
  std::wstring name(wide->begin(), wide->end());
  // No file system takes a longer name in one folder; wine would call it "not found".
  std::size_t component = 0;
  for (const wchar_t c : name) {
    component = c == L'\\' || c == L'/' ? 0 : component + 1;
    if (component > 255) throw FileError(std::string(kInvalidFilename), path);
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

HANDLE OpenOrThrow(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags) {
  const std::wstring name = SystemPath(path);
  // No security attributes: the handle is never inherited by child processes.
  const HANDLE handle =
      ::CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowSystemError(LastError(), path);
  return handle;
}

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

std::string MessageForSystemError(int code, const std::string&) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return std::string(kFileNotFound);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:  // a folder where a file was expected
      return std::string(kInvalidFilename);
    case ERROR_TOO_MANY_OPEN_FILES:
      return std::string(kTooManyOpenFiles);
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return std::string(kAccessDenied);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::string(kDiskFull);
    default:
      return "I/O error " + std::to_string(code);
  }
}

// --- InputFile

InputFile::InputFile(const std::string& path) : path_(path) {
  // A folder fails here with "access denied", as Windows programs report it.
  handle_ = Native(OpenOrThrow(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(Handle(handle_), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Close();
    throw FileError(std::string(kAccessDenied), path_);
  }
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (handle_ != kNoHandle) {
    ::CloseHandle(Handle(handle_));
    handle_ = kNoHandle;
  }
}

std::uint64_t InputFile::Size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(Handle(handle_), &size)) ThrowSystemError(LastError(), path_);
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t InputFile::Read(void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t ask = size - done < kMaxTransfer ? size - done : kMaxTransfer;
    DWORD got = 0;
    if (!::ReadFile(Handle(handle_), out + done, static_cast<DWORD>(ask), &got, nullptr)) {
      const int error = LastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
      ThrowSystemError(error, path_);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void InputFile::Seek(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(Handle(handle_), to, nullptr, FILE_BEGIN)) {
    ThrowSystemError(LastError(), path_);
  }
}

std::uint64_t InputFile::Position() const noexcept {
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  if (!::SetFilePointerEx(Handle(handle_), zero, &at, FILE_CURRENT)) return 0;
  return static_cast<std::uint64_t>(at.QuadPart);
}

// --- OutputFile

OutputFile::OutputFile(const std::string& path) : path_(path) {
  handle_ = Native(OpenOrThrow(path_, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL));
}

OutputFile::~OutputFile() {
  if (handle_ != kNoHandle) ::CloseHandle(Handle(handle_));
}

void OutputFile::Write(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    const std::size_t ask = size < kMaxTransfer ? size : kMaxTransfer;
    DWORD put = 0;
    if (!::WriteFile(Handle(handle_), in, static_cast<DWORD>(ask), &put, nullptr)) {
      ThrowSystemError(LastError(), path_);
    }
    if (put == 0) throw FileError(std::string(kDiskFull), path_);
    in += put;
    size -= put;
    written_ += put;
  }
}

void OutputFile::Preallocate(std::uint64_t size) noexcept {
  // The file system hands back what lies beyond the end when the file is closed.
  FILE_ALLOCATION_INFO info;
  info.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (::SetFileInformationByHandle(Handle(handle_), FileAllocationInfo, &info, sizeof info)) {
    allocated_ = size;
  }
}

void OutputFile::Close() {
  if (handle_ == kNoHandle) return;
  const HANDLE handle = Handle(handle_);
  handle_ = kNoHandle;
  if (!::CloseHandle(handle)) ThrowSystemError(LastError(), path_);
}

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

Permissions PermissionsOf(const std::string&) { return {}; }

TempFile::TempFile(const std::string& target, const Permissions&) : target_(target) {
  SystemPath(target_);  // a name the system cannot take fails as itself
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0;; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    const std::string candidate = target_ + suffix;
    const HANDLE handle = ::CreateFileW(SystemPath(candidate).c_str(), GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      temp_path_ = candidate;
      // Write failures, too, are reported against the name the user knows.
      writer_.Adopt(target_, Native(handle));
      // Where the file system cannot, the destructor removes it by name.
      marked_ = MarkForDeletion(writer_.handle(), true);
      return;
    }
    const int error = LastError();
    if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
    ThrowSystemError(error, target_);
  }
}

TempFile::~TempFile() {
  if (committed_ || temp_path_.empty()) return;
  writer_.Discard();
  if (!marked_) ::DeleteFileW(SystemPath(temp_path_).c_str());
}

void TempFile::Commit() {
  writer_.Flush();
  if (marked_ && !MarkForDeletion(writer_.handle(), false)) ThrowSystemError(LastError(), target_);
  marked_ = false;
  writer_.Close();
  if (!::MoveFileExW(SystemPath(temp_path_).c_str(), SystemPath(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ThrowSystemError(LastError(), target_);
  }
  committed_ = true;
}

// --- helpers

void CreateFolder(const std::string& path) noexcept {
  try {
    ::CreateDirectoryW(SystemPath(path).c_str(), nullptr);
  } catch (const FileError&) {
    // As for any other folder that cannot be made: the first file in it fails.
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
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string name = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(found.cFileName)));
    if (name.find(part) != std::string::npos) names.push_back(std::move(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

void CreateFolders(const std::string& path) {
  SystemPath(path);  // a name the system cannot take fails as itself
  // The drive (C:) and a share (\\server\share) are there or not; they are never made.
  std::size_t start = 0;
  if (path.size() >= 2 && path[1] == ':') start = 2;
  if (path.starts_with("\\\\") || path.starts_with("//")) {
    start = path.find_first_of("\\/", path.find_first_of("\\/", 2) + 1);
    if (start == std::string::npos) return;
  }
  for (std::size_t end = path.find_first_of("\\/", start + 1);;
       end = path.find_first_of("\\/", end + 1)) {
    const std::string level = path.substr(0, end);
    if (level.size() > start && level.back() != '\\' && level.back() != '/' &&
        !::CreateDirectoryW(SystemPath(level).c_str(), nullptr)) {
      const int error = LastError();
      const DWORD attributes = ::GetFileAttributesW(SystemPath(level).c_str());
      // An existing level is a folder, or no folder can be made inside it.
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ThrowSystemError(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error, level);
      }
    }
    if (end == std::string::npos) return;
  }
}

namespace {

void (*g_on_interrupt)() noexcept = nullptr;

// Runs on a thread of its own; FALSE lets the system end the process as it would have.
BOOL WINAPI OnConsoleInterrupt(DWORD) {
  if (g_on_interrupt != nullptr) g_on_interrupt();
  return FALSE;
}

}  // namespace

void RemoveTemporariesOnInterrupt(void (*also)() noexcept) {
  // Every temporary is marked for deletion: the system removes it when the process ends,
  // so only `also` is left to do.
  g_on_interrupt = also;
  ::SetConsoleCtrlHandler(OnConsoleInterrupt, TRUE);
}

void RemoveFileIfExists(const std::string& path) {
  if (::DeleteFileW(SystemPath(path).c_str())) return;
  const int error = LastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ThrowSystemError(error, path);
}

void CheckReplaceable(const std::string& path) {
  const HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return;
  }
  const int error = LastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ThrowSystemError(error, path);
}

}  // namespace vexmora
