// Files read and written through the platform's calls: whole reads, every write checked.
#include "conversion/io/files.h"

#include <utility>

#include "conversion/io/file_io_native.h"

namespace vexmora {

// --- InputFile

InputFile::InputFile(const std::string& path) : path_(path) {
  handle_ = native::OpenForReading(path_);
  if (native::IsFolder(handle_)) {
    // A constructor that throws gets no destructor call, so the handle is closed here first.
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
  // One transfer may bring less than asked; only a transfer of 0 bytes counts as the end of the
  // file.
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
    // `size` is above 0 here, so going on after 0 bytes taken could loop for ever.
    if (put == 0) ThrowFailure(FailureKind::kDiskFull, path_);
    in += put;
    size -= put;
    written_ += put;
  }
}

void OutputFile::Preallocate(std::uint64_t size) noexcept {
  // allocated_ stays 0 for a stream or a refused request, so Close() then cuts nothing.
  if (!stream_ && native::Preallocate(handle_, size)) allocated_ = size;
}

void OutputFile::Close() {
  if (handle_ == kNoHandle) return;
  // The handle is given up before the call, so a failure thrown from it does not make the
  // destructor close it again. With 1000 bytes allocated and 600 written the file is cut to 600;
  // with 1200 written it is left as it is.
  native::CloseWritten(std::exchange(handle_, kNoHandle), written_, allocated_ > written_, path_);
}

}  // namespace vexmora
