// The file layer's shared half: buffering, commit points and the failure type.
// The system calls live in file_io_posix.cc and file_io_win32.cc.
#include "file_io.h"

#include <cstring>

namespace vexmora {

void ThrowSystemError(int code, const std::string& path) {
  throw FileError(MessageForSystemError(code, path), path);
}

void InputFile::ReadExact(void* buffer, std::size_t size) {
  if (Read(buffer, size) != size) throw FileError(std::string(kReadBeyondEnd), path_);
}

std::uint64_t FileSize(const std::string& path) {
  InputFile file(path);
  return file.Size();
}

// --- BufferedWriter

BufferedWriter::BufferedWriter(std::size_t capacity)
    : data_(new char[capacity]), capacity_(capacity) {}

BufferedWriter::~BufferedWriter() = default;

void BufferedWriter::Open(const std::string& path) {
  file_.reset();
  size_ = committed_ = 0;
  file_ = std::make_unique<OutputFile>(path);
}

void BufferedWriter::Adopt(const std::string& path, NativeHandle handle) {
  file_.reset();
  size_ = committed_ = 0;
  file_ = std::make_unique<OutputFile>(path, handle);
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

}  // namespace vexmora
