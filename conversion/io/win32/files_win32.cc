// Files read and written on Windows: HANDLEs, transfers of at most 1 GiB each.
#include <string>

#include "conversion/io/file_io_native.h"
#include "conversion/io/paths.h"
#include "conversion/io/system_error.h"
#include "conversion/io/win32/win32_calls.h"

namespace vexmora::native {
namespace {

NativeHandle OpenOrThrow(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                         DWORD flags) {
  const std::wstring name = SystemPath(path);
  // No security attributes: the handle is never inherited by child processes.
  const HANDLE handle =
      ::CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowSystemError(LastError(), path);
  return Native(handle);
}

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

DWORD TransferSize(std::size_t size) {
  return static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
}

}  // namespace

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

}  // namespace vexmora::native
