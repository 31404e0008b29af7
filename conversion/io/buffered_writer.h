// Small writes gathered into large ones up to the job's write points, and a file's bytes
// copied into such a writer with stretches left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "conversion/io/files.h"

namespace vexmora {

// Gathers small writes into large ones. Bytes up to the last Commit() are
// "written" in the job's sense; FlushCommittedAndClose() puts exactly those on disk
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
  NativeHandle handle() const noexcept { return file_ ? file_->handle() : kNoHandle; }

  // Room for at least `size` more bytes; returns where to put them.
  char* Reserve(std::size_t size) {
    if (capacity_ - size_ < size) MakeRoom(size);
    return data_.get() + size_;
  }
  void Advance(std::size_t size) noexcept { size_ += size; }
  void Append(const void* data, std::size_t size);
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  // Writes what is buffered and then `size` bytes of `data` straight from there, all of it
  // committed: for bytes held whole elsewhere, spared a copy into the buffer.
  void WriteThrough(const void* data, std::size_t size);

  // Marks the bytes so far as written; only uncommitted bytes ever make the buffer grow.
  void Commit() noexcept { committed_ = size_; }
  // Bytes appended since the last Commit().
  std::size_t uncommitted() const noexcept { return size_ - committed_; }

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

}  // namespace vexmora
