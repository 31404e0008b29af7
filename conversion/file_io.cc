// The file layer's shared half: the failures' texts, the name checks, buffering and commit
// points, and everything built on the system calls of file_io_posix.cc and file_io_win32.cc.
#include "file_io.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "file_io_native.h"
#include "paths.h"

namespace vexmora {

std::string MessageFor(FailureKind kind, int code) {
  switch (kind) {
    case FailureKind::kNotFound:
      return std::string(kFileNotFound);
    case FailureKind::kInvalidName:
      return std::string(kInvalidFilename);
    case FailureKind::kTooManyOpen:
      return std::string(kTooManyOpenFiles);
    case FailureKind::kAccessDenied:
      return std::string(kAccessDenied);
    case FailureKind::kDiskFull:
      return std::string(kDiskFull);
    case FailureKind::kShortRead:
      return std::string(kReadBeyondEnd);
    case FailureKind::kExists:
    case FailureKind::kOther:
      break;
  }
  return "I/O error " + std::to_string(code);
}

std::string MessageForSystemError(int code, const std::string& path) {
  return MessageFor(native::KindOf(code, path), code);
}

void ThrowSystemError(int code, const std::string& path) {
  ThrowFailure(native::KindOf(code, path), path, code);
}

void ThrowFailure(FailureKind kind, const std::string& path, int code) {
  throw FileError(MessageFor(kind, code), path);
}

void CheckName(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    ThrowFailure(FailureKind::kInvalidName, path);
  }
}

std::string MakeBeside(const std::string& place, const std::string& target,
                       const std::function<int(const std::string& name)>& make) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  // A name of its own, not the target's with a suffix: one of a fixed, short length fits
  // wherever the target does, and contains no ".lst" for a split to take for a list.
  const std::string folder(FolderPrefix(place));
  for (int attempt = 0;; ++attempt) {
    char name[24];
    std::snprintf(name, sizeof name, ".vx%012llx.tmp",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    const std::string candidate = folder + name;
    int code = 0;
    try {
      code = make(candidate);
    } catch (const FileError& error) {
      // The user never gave the temporary's name.
      throw FileError(error.what(), target);
    }
    if (code == 0) return candidate;
    const FailureKind kind = native::KindOf(code, target);
    if (kind == FailureKind::kExists && attempt < 100) continue;
    ThrowFailure(kind, target, code);
  }
}

// --- InputFile

InputFile::InputFile(const std::string& path) : path_(path) {
  handle_ = native::OpenForReading(path_);
  if (native::IsFolder(handle_)) {
    Close();
    ThrowFailure(FailureKind::kAccessDenied, path_);
  }
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (handle_ != kNoHandle) native::Close(std::exchange(handle_, kNoHandle));
}

std::uint64_t InputFile::Size() const { return native::SizeOf(handle_, path_); }

std::size_t InputFile::Read(void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got = native::ReadSome(handle_, out + done, size - done, path_);
    if (got == 0) break;
    done += got;
  }
  return done;
}

void InputFile::ReadExact(void* buffer, std::size_t size) {
  if (Read(buffer, size) != size) ThrowFailure(FailureKind::kShortRead, path_);
}

void InputFile::Seek(std::uint64_t offset) { native::Seek(handle_, offset, path_); }

std::uint64_t InputFile::Position() const noexcept { return native::PositionOf(handle_); }

// --- OutputFile

OutputFile::OutputFile(const std::string& path) : path_(path) {
  handle_ = native::OpenForWriting(path_);
}

OutputFile::~OutputFile() {
  if (handle_ != kNoHandle) native::Close(handle_);
}

void OutputFile::Write(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    const std::size_t put = native::WriteSome(handle_, in, size, path_);
    if (put == 0) ThrowFailure(FailureKind::kDiskFull, path_);
    in += put;
    size -= put;
    written_ += put;
  }
}

void OutputFile::Preallocate(std::uint64_t size) noexcept {
  if (native::Preallocate(handle_, size)) allocated_ = size;
}

void OutputFile::Close() {
  if (handle_ == kNoHandle) return;
  native::CloseWritten(std::exchange(handle_, kNoHandle), written_, allocated_ > written_, path_);
}

// --- helpers

std::uint64_t FileSize(const std::string& path) {
  InputFile file(path);
  return file.Size();
}

void CreateFolder(const std::string& path) noexcept {
  try {
    native::MakeFolder(path);
  } catch (const FileError&) {
    // As for any other folder that cannot be made: the first file in it fails.
  }
}

void CreateFolders(const std::string& path) {
  native::CheckPath(path);
  const std::size_t start = native::FirstFolderLevel(path);
  if (start == std::string::npos) return;
  for (std::size_t end = start + 1; end <= path.size(); ++end) {
    // A level ends at each separator that follows a name, and at the end.
    if ((end < path.size() && !IsSeparator(path[end])) || IsSeparator(path[end - 1])) continue;
    const std::string level = path.substr(0, end);
    const int code = native::MakeFolder(level);
    // An existing level is a folder, or no folder can be made inside it.
    if (code == 0 || native::IsFolder(level)) continue;
    const FailureKind kind = native::KindOf(code, level);
    ThrowFailure(kind == FailureKind::kExists ? FailureKind::kInvalidName : kind, level, code);
  }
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
