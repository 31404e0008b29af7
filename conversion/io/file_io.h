// File layer: RAII descriptors, buffered and staged writes, folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/base/error.h"

namespace vexmora {

// The user-facing text for a system error code (errno on POSIX, GetLastError()
// on Windows) raised while working on `path`.
std::string MessageForSystemError(int code, const std::string& path);
[[noreturn]] void ThrowSystemError(int code, const std::string& path);

// What a file is to the system: a descriptor on POSIX, a HANDLE on Windows.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// Reads land in buffers with the file offset's alignment to this: on some CPUs
// the kernel copies five times slower into a buffer 16 bytes off.
inline constexpr std::size_t kReadAlignment = 64;

struct AlignedDelete {
  void operator()(char* p) const noexcept { ::operator delete[](p, std::align_val_t{kReadAlignment}); }
};
using AlignedBuffer = std::unique_ptr<char[], AlignedDelete>;
inline AlignedBuffer MakeAlignedBuffer(std::size_t size) {
  return AlignedBuffer(static_cast<char*>(::operator new[](size, std::align_val_t{kReadAlignment})));
}

// A file opened for reading; closed by the destructor.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::uint64_t Size() const;
  // Reads up to `size` bytes; returns fewer only at the end of the file.
  std::size_t Read(void* buffer, std::size_t size);
  // Reads exactly `size` bytes or fails with "Read beyond end of file".
  void ReadExact(void* buffer, std::size_t size);
  // Positions the next read at `offset` from the start.
  void Seek(std::uint64_t offset);
  // Offset of the next read; 0 where the file has none.
  std::uint64_t Position() const noexcept;
  void Close();
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
  NativeHandle handle_ = kNoHandle;
};

// A file created new (or truncated) for writing; every write checked. On POSIX a
// symbolic link of another user is not followed (see TempFile).
// The destructor closes without reporting; call Close() to learn of failures.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  // Takes over a handle already open for writing; a `stream` (standard output) is written
  // where it stands and never preallocated nor cut, for its file is not ours alone.
  OutputFile(const std::string& path, NativeHandle handle, bool stream = false)
      : path_(path), handle_(handle), stream_(stream) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, std::size_t size);
  // Asks the file system for `size` bytes at once where it can (a hint: nothing
  // is reported); Close() gives back what was not written.
  void Preallocate(std::uint64_t size) noexcept;
  void Close();
  bool is_open() const noexcept { return handle_ != kNoHandle; }
  NativeHandle handle() const noexcept { return handle_; }
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
  NativeHandle handle_ = kNoHandle;
  std::uint64_t written_ = 0;
  std::uint64_t allocated_ = 0;
  bool stream_ = false;
};

// Gathers small writes into large ones. Bytes up to the last Commit() are
// "written" in the job's sense; FlushCommitted() puts exactly those on disk
// when a job fails, so the disk matches the job's write points.
class BufferedWriter {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;

  explicit BufferedWriter(std::size_t capacity = kDefaultCapacity);
  ~BufferedWriter();
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  void Open(const std::string& path);
  void Adopt(const std::string& path, NativeHandle handle, bool stream = false);
  void Preallocate(std::uint64_t size) noexcept { file_->Preallocate(size); }
  bool is_open() const noexcept { return file_ && file_->is_open(); }
  const std::string& path() const noexcept { return file_->path(); }
  NativeHandle handle() const noexcept { return file_ ? file_->handle() : kNoHandle; }

  // Room for at least `size` more bytes; returns where to put them.
  char* Reserve(std::size_t size) {
    if (capacity_ - size_ < size) MakeRoom(size);
    return data_.get() + size_;
  }
  void Advance(std::size_t size) noexcept { size_ += size; }
  void Append(const void* data, std::size_t size);
  void Append(std::string_view text) { Append(text.data(), text.size()); }

  // Marks the bytes so far as written; only uncommitted bytes ever make the buffer grow.
  void Commit() noexcept { committed_ = size_; }
  // Bytes appended since the last Commit().
  std::size_t uncommitted() const noexcept { return size_ - committed_; }
  void DropUncommitted() noexcept { size_ = committed_; }

  // Commits and writes everything, keeping the file open; reports every failure.
  void Flush();
  // Commits, writes everything and closes; reports every failure.
  void Close();
  // For failure paths: writes the committed bytes, closes, reports nothing.
  void FlushCommittedAndClose() noexcept;
  // For failure paths where the file is thrown away: closes without writing.
  void Discard() noexcept;

 private:
  void MakeRoom(std::size_t size);
  void WriteOut(std::size_t size);

  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<char[]> data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  std::size_t committed_ = 0;
};

// A file's bytes in order from its start, read a block ahead, for copying most of a file
// into an output with stretches left out: a stretch costs no system call of its own.
class CopyingReader {
 public:
  explicit CopyingReader(InputFile& file);
  // Appends the next `size` bytes to `out`, committed as they come.
  void CopyTo(BufferedWriter& out, std::uint64_t size);
  // Passes over the next `size` bytes.
  void Skip(std::uint64_t size);

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  void Refill();

  InputFile& file_;
  std::uint64_t size_;
  std::unique_ptr<char[]> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// A file written beside `target` and put in its place by Commit(), removed by the
// destructor otherwise: the target is never left half-written. An existing target must
// be writable. A file it replaces keeps its permissions, and a symbolic link stays, its target replaced; on POSIX a link is
// followed only when the user running the job or root made it, any other fails with
// "'NAME' is a link of another user". A target that is no regular file (a device, a
// FIFO; on Windows anything but a disk file) is written into directly, never replaced, and
// so is standard output where the target names it (IsStandardOutput): there a failure
// midway leaves what was written before it.
// On Linux it has no name until Commit() where the file system allows (O_TMPFILE), so
// a killed process leaves nothing; on Windows the system removes it should the process die.
class TempFile {
 public:
  explicit TempFile(const std::string& target);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  BufferedWriter& writer() noexcept { return writer_; }
  // Closes the writer (reporting any failure) and renames over the target.
  void Commit();

 private:
  std::string target_;     // the name the user knows, in every message
  std::string place_;      // where the file goes: the target, its links followed
  std::string temp_path_;  // the temporary's name, once it has one
  BufferedWriter writer_;
  bool committed_ = false;
  bool direct_ = false;  // the target itself is written: a device, a FIFO, standard output
  [[maybe_unused]] bool marked_ = false;  // marked for deletion by the system (Windows)
  [[maybe_unused]] int record_ = -1;      // where an interrupt finds the name to remove (POSIX)
};

// Files written beside their targets in `folder` under temporary names, and put in place
// together by Commit(): until it returns every target is as it was, and a Commit() that
// fails puts back what it had replaced. Each file is closed once written, so a job may
// stage any number of them. The targets follow TempFile's rules (an existing one must be
// writable, links as TempFile follows them, a device or FIFO written into directly, a
// replaced file's permissions kept). What was not put in place is removed by the
// destructor and by an interrupt (RemoveTemporariesOnInterrupt); only a process killed
// outright can leave a temporary behind.
class StagedFiles {
 public:
  explicit StagedFiles(std::string folder);
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Opens `writer` on the file that will take the place of `name` in the folder; the
  // caller closes it (BufferedWriter::Close reports any failure) before Commit().
  void Open(BufferedWriter& writer, const std::string& name);
  // Puts every file in place, in the order opened.
  void Commit();

 private:
  struct Entry {
    std::string name;        // in the folder, as the user knows it
    std::uint64_t temp = 0;  // the number in the temporary's name; 0 for a file written directly
    std::size_t place = 0;   // 1 + its index in places_ where links were followed, else 0
    bool replaces = false;   // a file was there when it was opened
  };
  std::string TargetOf(const Entry& entry) const;
  std::string PlaceOf(const Entry& entry) const;
  std::string TempOf(const Entry& entry) const;
  int RecordFor(const std::string& temp_path);

  std::string folder_;
  std::vector<Entry> entries_;
  std::vector<std::string> places_;  // targets' files, their links followed
  // Where an interrupt finds the temporaries, one record per folder they are in.
  std::vector<std::pair<std::string, int>> records_;
  bool committed_ = false;
};

// From now on an interrupt (SIGINT, SIGTERM, SIGHUP or SIGQUIT on POSIX; a signal the
// process ignores stays ignored) removes every temporary that has a name, calls `also`
// (nullptr or a function safe in a signal handler), and ends the process as the signal
// would have; a write past the file size limit fails as on a full disk (SIGXFSZ ignored).
// On Windows the console's interrupt does the same, and the system removes a temporary
// still open.
void RemoveTemporariesOnInterrupt(void (*also)() noexcept);

// Whether an output named `path` is the process's standard output: "-", and on POSIX also
// /dev/stdout and /dev/fd/1 by name, which on a pipe would otherwise lead to no file.
bool IsStandardOutput(const std::string& path) noexcept;
std::uint64_t FileSize(const std::string& path);
// Whether `path` names a folder, links followed.
bool IsFolder(const std::string& path) noexcept;
// Whether `path` names a regular file itself (no link, folder or device).
bool IsFile(const std::string& path) noexcept;
// Creates one folder level; the outcome is deliberately ignored.
void CreateFolder(const std::string& path) noexcept;
// Creates every missing level of `path`; fails with the message of the level that
// could not be made, and its path.
void CreateFolders(const std::string& path);
// Names of the files in `folder` (links followed) whose names contain `part`; none when
// there is no such folder; fails with FileError when it cannot be read.
std::vector<std::string> FileNamesIn(const std::string& folder, std::string_view part);
// Fails as TempFile does where `folder`, or an entry in it whose name `is_output` takes,
// is a symbolic link of another user, so that a job refuses before it writes anything.
// On Windows a link whose owner cannot be read is followed.
void CheckLinksIn(const std::string& folder,
                  const std::function<bool(std::string_view name)>& is_output);

}  // namespace vexmora
