#include "file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace vexmora {
namespace {

std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenOrThrow(const std::string& path, int flags, mode_t mode = 0) {
  // An embedded NUL would silently shorten the name the system sees.
  if (path.empty() || path.find('\0') != std::string::npos) {
    throw FileError(std::string(kInvalidFilename), path);
  }
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) ThrowErrno(errno, path);
  }
}

}  // namespace

std::string MessageForErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return std::string(IsFolder(ParentOf(path)) ? kFileNotFound : kInvalidFilename);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return std::string(kInvalidFilename);
    case EMFILE:
    case ENFILE:
      return std::string(kTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return std::string(kAccessDenied);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // a write that ends short at the file size limit, then fails on the retry
      return std::string(kDiskFull);
    default:
      return "I/O error " + std::to_string(error);
  }
}

void ThrowErrno(int error, const std::string& path) {
  throw FileError(MessageForErrno(error, path), path);
}

// --- InputFile

InputFile::InputFile(const std::string& path) : path_(path) {
  fd_ = OpenOrThrow(path_, O_RDONLY);
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    Close();
    throw FileError(std::string(kAccessDenied), path_);
  }
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::uint64_t InputFile::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) ThrowErrno(errno, path_);
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t InputFile::Read(void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, out + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ThrowErrno(errno, path_);
    }
  }
  return done;
}

void InputFile::ReadExact(void* buffer, std::size_t size) {
  if (Read(buffer, size) != size) throw FileError(std::string(kReadBeyondEnd), path_);
}

void InputFile::Seek(std::uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) ThrowErrno(errno, path_);
}

std::uint64_t InputFile::Position() const noexcept {
  const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
  return offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
}

// --- OutputFile

OutputFile::OutputFile(const std::string& path) : path_(path) {
  fd_ = OpenOrThrow(path_, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::Write(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, in, size);
    if (n > 0) {
      in += n;
      size -= static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    } else if (n == 0) {
      throw FileError(std::string(kDiskFull), path_);
    } else if (errno != EINTR) {
      ThrowErrno(errno, path_);
    }
  }
}

void OutputFile::Preallocate(std::uint64_t size) noexcept {
#if defined(__linux__)
  // The plain system call: no slow emulation where the file system lacks it.
  if (::fallocate(fd_, 0, 0, static_cast<off_t>(size)) == 0) allocated_ = size;
#else
  (void)size;
#endif
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  if (allocated_ > written_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    ThrowErrno(error, path_);
  }
  const int fd = fd_;
  fd_ = -1;
  // close() may be the first to hear of a full disk on network file systems.
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno, path_);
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

void BufferedWriter::Adopt(const std::string& path, int fd) {
  file_.reset();
  size_ = committed_ = 0;
  file_ = std::make_unique<OutputFile>(path, fd);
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

void BufferedWriter::Close() {
  if (!file_) return;
  if (size_ > 0) WriteOut(size_);
  size_ = committed_ = 0;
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

// --- TempFile

TempFile::TempFile(const std::string& target) : target_(target) {
  if (target_.find('\0') != std::string::npos) throw FileError(std::string(kInvalidFilename), target_);
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0;; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    const std::string candidate = target_ + suffix;
    // 0666 lets the umask decide, as for any file the jobs create.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temp_path_ = candidate;
      // Write failures, too, are reported against the name the user knows.
      writer_.Adopt(target_, fd);
      return;
    }
    if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
    // Reported against the name the user knows.
    ThrowErrno(errno, target_);
  }
}

TempFile::~TempFile() {
  if (committed_ || temp_path_.empty()) return;
  writer_.Discard();
  ::unlink(temp_path_.c_str());
}

void TempFile::Commit() {
  writer_.Close();
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) ThrowErrno(errno, target_);
  committed_ = true;
}

// --- helpers

std::uint64_t FileSize(const std::string& path) {
  InputFile file(path);
  return file.Size();
}

void CreateFolder(const std::string& path) noexcept { ::mkdir(path.c_str(), 0777); }

std::vector<std::string> FileNamesIn(const std::string& folder, std::string_view part) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.find(part) == std::string_view::npos) continue;
    struct stat st;
    if (::stat((prefix + std::string(name)).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  return names;
}

void RemoveFileIfExists(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno(errno, path);
}

void CheckReplaceable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno != ENOENT) ThrowErrno(errno, path);
}

}  // namespace vexmora
