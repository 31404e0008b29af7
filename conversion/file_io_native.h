// The seam inside the file layer: what its shared half (file_io.cc) gives the two
// platform halves, and the system calls each of them (file_io_posix.cc,
// file_io_win32.cc) defines under the same names. Included by those three alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "file_io.h"

namespace vexmora {

// What a system's failure is to the user, whichever system reported it.
enum class FailureKind {
  kNotFound,
  kInvalidName,
  kTooManyOpen,
  kAccessDenied,
  kDiskFull,
  kShortRead,
  kExists,  // told by number; a taken temporary's name is tried again, a level in the way is no folder
  kOther,
};

// The user's text; `code` is the system's, for the kinds told by number.
std::string MessageFor(FailureKind kind, int code);
[[noreturn]] void ThrowFailure(FailureKind kind, const std::string& path, int code = 0);

// Fails with "Invalid filename" for a name no system takes: empty, or with a NUL,
// which would silently shorten the name the system sees.
void CheckName(const std::string& path);

// Makes a file under a fresh random name (.vx, 12 hex digits, .tmp) in the folder of
// `place` through `make`, which tries one name and gives 0 once the file is there or the
// system's code; a name already taken is followed by another, any other failure (a
// FileError from `make` too) is reported against `target`, the name the user knows.
// Returns the name made.
std::string MakeBeside(const std::string& place, const std::string& target,
                       const std::function<int(const std::string& name)>& make);

namespace native {

// The kind of the system's code (errno on POSIX, GetLastError() on Windows) met on `path`.
FailureKind KindOf(int code, const std::string& path);

// Fails with "Invalid filename" where the system could not take `path` as a name.
void CheckPath(const std::string& path);

// Opens, or fails with the system's code against `path`.
NativeHandle OpenForReading(const std::string& path);
// Creates `path` new, or truncates it.
NativeHandle OpenForWriting(const std::string& path);
void Close(NativeHandle handle) noexcept;
// Closes a file written to, reporting what the system reports; with `trim` set, the
// file first ends at `written`, giving back space asked for ahead.
void CloseWritten(NativeHandle handle, std::uint64_t written, bool trim, const std::string& path);

bool IsFolder(NativeHandle handle) noexcept;
bool IsFolder(const std::string& path) noexcept;
std::uint64_t SizeOf(NativeHandle handle, const std::string& path);

// One transfer of at most `size` bytes; 0 at the end of the file (reads) or where the
// system took nothing (writes).
std::size_t ReadSome(NativeHandle handle, void* buffer, std::size_t size, const std::string& path);
std::size_t WriteSome(NativeHandle handle, const void* data, std::size_t size,
                      const std::string& path);

void Seek(NativeHandle handle, std::uint64_t offset, const std::string& path);
// Offset of the next read; 0 where the file has none.
std::uint64_t PositionOf(NativeHandle handle) noexcept;
// Whether the file system set `size` bytes aside.
bool Preallocate(NativeHandle handle, std::uint64_t size) noexcept;

// Makes one folder level: 0, or the system's code.
int MakeFolder(const std::string& path);
// Where the levels CreateFolders may make begin in `path` (past a drive or a share on
// Windows); npos where there is none.
std::size_t FirstFolderLevel(const std::string& path);

}  // namespace native
}  // namespace vexmora
