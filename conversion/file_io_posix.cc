// The file layer on POSIX: descriptors and errno.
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

int Fd(NativeHandle handle) { return static_cast<int>(handle); }

int OpenOrThrow(const std::string& path, int flags, mode_t mode = 0) {
  // An embedded NUL would silently shorten the name the system sees.
  if (path.empty() || path.find('\0') != std::string::npos) {
    throw FileError(std::string(kInvalidFilename), path);
  }
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) ThrowSystemError(errno, path);
  }
}

}  // namespace

std::string MessageForSystemError(int error, const std::string& path) {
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

// --- InputFile

InputFile::InputFile(const std::string& path) : path_(path) {
  handle_ = OpenOrThrow(path_, O_RDONLY);
  struct stat st;
  if (::fstat(Fd(handle_), &st) == 0 && S_ISDIR(st.st_mode)) {
    Close();
    throw FileError(std::string(kAccessDenied), path_);
  }
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (handle_ != kNoHandle) {
    ::close(Fd(handle_));
    handle_ = kNoHandle;
  }
}

std::uint64_t InputFile::Size() const {
  struct stat st;
  if (::fstat(Fd(handle_), &st) != 0) ThrowSystemError(errno, path_);
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t InputFile::Read(void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(Fd(handle_), out + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ThrowSystemError(errno, path_);
    }
  }
  return done;
}

void InputFile::Seek(std::uint64_t offset) {
  if (::lseek(Fd(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) ThrowSystemError(errno, path_);
}

std::uint64_t InputFile::Position() const noexcept {
  const off_t offset = ::lseek(Fd(handle_), 0, SEEK_CUR);
  return offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
}

// --- OutputFile

OutputFile::OutputFile(const std::string& path) : path_(path) {
  handle_ = OpenOrThrow(path_, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

OutputFile::~OutputFile() {
  if (handle_ != kNoHandle) ::close(Fd(handle_));
}

void OutputFile::Write(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(Fd(handle_), in, size);
    if (n > 0) {
      in += n;
      size -= static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    } else if (n == 0) {
      throw FileError(std::string(kDiskFull), path_);
    } else if (errno != EINTR) {
      ThrowSystemError(errno, path_);
    }
  }
}

void OutputFile::Preallocate(std::uint64_t size) noexcept {
#if defined(__linux__)
  // The plain system call: no slow emulation where the file system lacks it.
  if (::fallocate(Fd(handle_), 0, 0, static_cast<off_t>(size)) == 0) allocated_ = size;
#else
  (void)size;
#endif
}

void OutputFile::Close() {
  if (handle_ == kNoHandle) return;
  const int fd = Fd(handle_);
  handle_ = kNoHandle;
  if (allocated_ > written_ && ::ftruncate(fd, static_cast<off_t>(written_)) != 0) {
    const int error = errno;
    ::close(fd);
    ThrowSystemError(error, path_);
  }
  // close() may be the first to hear of a full disk on network file systems.
  if (::close(fd) != 0 && errno != EINTR) ThrowSystemError(errno, path_);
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
    ThrowSystemError(errno, target_);
  }
}

TempFile::~TempFile() {
  if (committed_ || temp_path_.empty()) return;
  writer_.Discard();
  ::unlink(temp_path_.c_str());
}

void TempFile::Commit() {
  writer_.Close();
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) ThrowSystemError(errno, target_);
  committed_ = true;
}

// --- helpers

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
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowSystemError(errno, path);
}

void CheckReplaceable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno != ENOENT) ThrowSystemError(errno, path);
}

}  // namespace vexmora
