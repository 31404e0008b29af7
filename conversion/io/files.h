// A file opened for reading, and one opened for writing, every transfer checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "conversion/base/error.h"

namespace vexmora {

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
  NativeHandle handle() const noexcept { return handle_; }

 private:
  std::string path_;  // in every message
  NativeHandle handle_ = kNoHandle;
  std::uint64_t written_ = 0;
  std::uint64_t allocated_ = 0;
  bool stream_ = false;
};

}  // namespace vexmora
