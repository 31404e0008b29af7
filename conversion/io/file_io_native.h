// The seam inside the file layer: what its shared half (the files of io/) gives the two
// platform halves, and the system calls each of them (the files of io/posix/ and
// io/win32/) defines under the same names. Included by the file layer alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/io/files.h"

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
  kInUse,   // another program holds the file open so that it cannot be replaced (Windows)
  kOther,
};

// The user's text; `code` is the system's, for the kinds told by number, and `path` the
// file's, for the kinds that name it.
std::string MessageFor(FailureKind kind, int code, const std::string& path = {});
[[noreturn]] void ThrowFailure(FailureKind kind, const std::string& path, int code = 0);

// Fails with "Invalid filename" for a name no system takes: empty, or with a NUL,
// which would silently shorten the name the system sees.
void CheckName(const std::string& path);

// The name of temporary `number` (48 bits): ".vx", 12 hex digits, ".tmp" and a NUL, in
// `out` of kTempNameSize; safe in a signal handler.
inline constexpr std::size_t kTempNameSize = 20;
void FormatTempName(std::uint64_t number, char* out) noexcept;
// The path of temporary `number` in the folder of `place`.
std::string TempPathBeside(std::string_view place, std::uint64_t number);

// Tells of each name of a temporary before it is tried (`trying`) and when it was not
// made, so that an interrupt knows of every file from its first moment.
using Announce = std::function<void(const std::string& name, std::uint64_t number, bool trying)>;

// Makes a file under a fresh random name (.vx, 12 hex digits, .tmp) in the folder of
// `place` through `make`, which tries one name and gives 0 once the file is there or the
// system's code; a name already taken is followed by another, any other failure (a
// FileError from `make` too) is reported against `target`, the name the user knows.
// `announce`, where given, hears of each name. Returns the number in the name made.
std::uint64_t MakeNumberedBeside(const std::string& place, const std::string& target,
                                 const std::function<int(const std::string& name)>& make,
                                 const Announce& announce);

// Every named temporary (TempFile's, StagedFiles'), in a form an interrupt can read without
// allocating or locking: a record per folder holds the numbers of the temporaries made there.
namespace staging {
// A record for temporaries in the folder `prefix` ends with (FolderPrefix); -1 when every
// record is taken (its temporaries are then removed on every other way out).
int Open(const std::string& prefix) noexcept;
// Adds a number; false where the record has no room left.
bool Add(int record, std::uint64_t number);
// Takes back the number added last.
void DropLast(int record) noexcept;
// Ends the record once its temporaries are gone or in place.
void Close(int record) noexcept;
// Calls `remove` with every recorded temporary's path; safe in a signal handler where
// `remove` is, and called by the interrupt handlers alone.
void RemoveAll(void (*remove)(const char* path) noexcept) noexcept;
}  // namespace staging

// A file opened to take `target`'s place (see TempFile): the target itself where it is a
// device or FIFO (`direct`), else a new temporary beside `place`, the target with its
// links followed. It has no name where `unnamed` is asked and the system allows.
struct Replacement {
  NativeHandle handle = kNoHandle;
  std::string place;
  std::string temp_path;
  std::uint64_t number = 0;  // in the temporary's name
  bool direct = false;
  bool stream = false;    // standard output, its handle a copy of the process's
  bool replaces = false;  // a regular file was there
};
Replacement OpenReplacement(const std::string& target, bool unnamed, const Announce& announce);
// Standard output as a Replacement written directly, for a target that names it.
Replacement StandardOutputReplacement(const std::string& target);

namespace native {

// The kind of the system's code (errno on POSIX, GetLastError() on Windows) met on `path`.
FailureKind KindOf(int code, const std::string& path);

// Fails with "Invalid filename" where the system could not take `path` as a name.
void CheckPath(const std::string& path);

// A handle of its own on the process's standard output, which closing it leaves open;
// fails against `path`, the name it was asked for by.
NativeHandle OpenStandardOutput(const std::string& path);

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

// What putting files in place takes. Each gives 0 or the system's code.
inline constexpr int kUnsupported = -1;
enum class Presence { kNone, kFile, kOther };
// What is at `path`, a link not followed: nothing, a regular file, or anything else.
Presence PresenceOf(const std::string& path) noexcept;
// Renames over whatever `to` is.
int Rename(const std::string& from, const std::string& to);
// Renames where `to` does not exist; kExists's code where it does, kUnsupported where the
// system cannot tell.
int PlaceNew(const std::string& from, const std::string& to);
// Swaps the two files in one step; kUnsupported where the system or file system cannot.
int Exchange(const std::string& a, const std::string& b);
// Gives the file `place` also (POSIX: a second link, `place` stays) or instead (Windows)
// the name `aside`, which must not exist.
int KeepAside(const std::string& place, const std::string& aside);
void Remove(const std::string& path) noexcept;
// While held, an interrupt waits (POSIX: its signals are blocked on this thread; Windows:
// the console's handler waits): files being put in place are never half undone.
void HoldInterrupts(bool hold) noexcept;
// The same while a temporary is made and recorded, where an interrupt runs beside the job
// (Windows); nothing on POSIX, whose handler runs in its place, and where opening a FIFO
// may wait for as long as the user likes.
void HoldForTemporary(bool hold) noexcept;

// TempFile's steps where the systems differ.
// Whether the system removes a temporary marked for deletion however the process ends
// (Windows), so that an interrupt need not know its name; on POSIX it is recorded.
#if defined(_WIN32)
inline constexpr bool kMarksForDeletion = true;
#else
inline constexpr bool kMarksForDeletion = false;
#endif
// Marks the open file for deletion when its last handle closes (`remove`), or takes the
// mark off: 0 or the system's code; kUnsupported on POSIX.
int MarkForDeletion(NativeHandle handle, bool remove) noexcept;
// Gives the unnamed file open on `handle` the name `name`: 0 or the system's code;
// kUnsupported on Windows, whose temporaries all have names.
int NameUnnamed(NativeHandle handle, const std::string& name);
// Before the file open on `handle` replaces `place`: on Windows it takes the read-only
// attribute `place` has, which a file marked for deletion could not; POSIX gave the
// replaced file's mode when the file was made.
void KeepReadOnlyOf(const std::string& place, NativeHandle handle);

// Makes one folder level: 0, or the system's code.
int MakeFolder(const std::string& path);
// Where the levels CreateFolders may make begin in `path` (past a drive or a share on
// Windows); npos where there is none.
std::size_t FirstFolderLevel(const std::string& path);

#if defined(_WIN32)
// `path` as the wide Win32 calls take it, long names in the \\?\ form; nothing where the
// system cannot take it as a name.
std::optional<std::wstring> SystemName(const std::string& path);
#endif

}  // namespace native
}  // namespace vexmora
