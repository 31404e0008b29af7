#include "conversion/io/buffered_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vexmora {

// --- BufferedWriter

BufferedWriter::BufferedWriter(std::size_t capacity)
    : data_(new char[capacity]), capacity_(capacity) {}

BufferedWriter::~BufferedWriter() = default;

void BufferedWriter::Open(const std::string& path) {
  file_.reset();
  size_ = committed_ = 0;
  file_ = std::make_unique<OutputFile>(path);
}

void BufferedWriter::Adopt(const std::string& path, NativeHandle handle, bool stream) {
  file_.reset();
  size_ = committed_ = 0;
  file_ = std::make_unique<OutputFile>(path, handle, stream);
}

void BufferedWriter::WriteOut(std::size_t size) {
  try {
    file_->Write(data_.get(), size);
  } catch (...) {
    // Part of it may be on disk already; never write it a second time.
    size_ = committed_ = 0;
    throw;
  }
}

void BufferedWriter::MakeRoom(std::size_t size) {
  // Committed bytes go to disk; uncommitted ones stay buffered until their write point.
  if (committed_ > 0) {
    WriteOut(committed_);
    std::memmove(data_.get(), data_.get() + committed_, size_ - committed_);
    size_ -= committed_;
    committed_ = 0;
  }
  if (capacity_ - size_ < size) {
    std::size_t capacity = capacity_;
    while (capacity - size_ < size) capacity *= 2;
    std::unique_ptr<char[]> data(new char[capacity]);
    std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }
}

void BufferedWriter::Append(const void* data, std::size_t size) {
  std::memcpy(Reserve(size), data, size);
  Advance(size);
}

void BufferedWriter::WriteThrough(const void* data, std::size_t size) {
  Flush();
  try {
    file_->Write(data, size);
  } catch (...) {
    size_ = committed_ = 0;
    throw;
  }
}

void BufferedWriter::Flush() {
  if (!file_) return;
  if (size_ > 0) WriteOut(size_);
  size_ = committed_ = 0;
}

void BufferedWriter::Close() {
  if (!file_) return;
  Flush();
  file_->Close();
  file_.reset();
}

void BufferedWriter::FlushCommittedAndClose() noexcept {
  if (!file_) return;
  try {
    if (committed_ > 0) file_->Write(data_.get(), committed_);
  } catch (const FileError&) {
    // The failure that got us here is the one the user hears about.
  }
  size_ = committed_ = 0;
  file_.reset();
}

void BufferedWriter::Discard() noexcept {
  size_ = committed_ = 0;
  file_.reset();
}

// --- CopyingReader

// Through a buffer of ours: on ext4 faster than the system's copy_file_range, measured.
CopyingReader::CopyingReader(InputFile& file) : file_(file), size_(file.Size()), block_(new char[kBlock]) {
  file_.Seek(0);
}

void CopyingReader::CopyTo(BufferedWriter& out, std::uint64_t size) {
  while (size > 0) {
    if (begin_ == end_) Refill();
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - begin_));
    out.Append(block_.get() + begin_, n);
    out.Commit();  // else the writer's buffer would grow to hold the whole stretch
    begin_ += n;
    size -= n;
  }
}

void CopyingReader::Skip(std::uint64_t size) {
  const std::uint64_t held = end_ - begin_;
  if (size <= held) {
    begin_ += static_cast<std::size_t>(size);
    return;
  }
  file_.Seek(file_.Position() + (size - held));
  begin_ = end_ = 0;
}

void CopyingReader::Refill() {
  const std::uint64_t at = file_.Position();
  end_ = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ > at ? size_ - at : 1));
  file_.ReadExact(block_.get(), end_);  // past the end: "Read beyond end of file"
  begin_ = 0;
}

}  // namespace vexmora
