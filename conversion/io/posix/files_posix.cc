// Files read and written on POSIX: descriptors, whole transfers, a link of another user
// not followed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "conversion/io/file_io_native.h"
#include "conversion/io/posix/posix_calls.h"
#include "conversion/io/system_error.h"

namespace vexmora::native {

NativeHandle OpenStandardOutput(const std::string& path) {
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) ThrowSystemError(errno, path);
  return fd;
}

NativeHandle OpenForReading(const std::string& path) {
  CheckName(path);
  const int fd = Uninterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) ThrowSystemError(errno, path);
  return fd;
}

NativeHandle OpenForWriting(const std::string& path) {
  CheckName(path);
  const std::string place = FollowLinks(path, path);
  // The links were checked up to `place`: a link put there since is not followed.
  const int fd = Uninterrupted([&] {
    return ::open(place.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  });
  if (fd >= 0) return fd;
  const int error = errno;
  if (error == ELOOP) FollowLinks(path, path);  // says so where that link is another user's
  ThrowSystemError(error, path);
}

void Close(NativeHandle handle) noexcept { ::close(Fd(handle)); }

void CloseWritten(NativeHandle handle, std::uint64_t written, bool trim, const std::string& path) {
  const int fd = Fd(handle);
  if (trim && ::ftruncate(fd, static_cast<off_t>(written)) != 0) {
    const int error = errno;
    ::close(fd);
    ThrowSystemError(error, path);
  }
  // close() may be the first to hear of a full disk on network file systems.
  if (::close(fd) != 0 && errno != EINTR) ThrowSystemError(errno, path);
}

bool IsFolder(NativeHandle handle) noexcept {
  struct stat st;
  return ::fstat(Fd(handle), &st) == 0 && S_ISDIR(st.st_mode);
}

std::uint64_t SizeOf(NativeHandle handle, const std::string& path) {
  struct stat st;
  if (::fstat(Fd(handle), &st) != 0) ThrowSystemError(errno, path);
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t ReadSome(NativeHandle handle, void* buffer, std::size_t size, const std::string& path) {
  const ssize_t got = Uninterrupted([&] { return ::read(Fd(handle), buffer, size); });
  if (got < 0) ThrowSystemError(errno, path);
  return static_cast<std::size_t>(got);
}

std::size_t WriteSome(NativeHandle handle, const void* data, std::size_t size,
                      const std::string& path) {
  const ssize_t put = Uninterrupted([&] { return ::write(Fd(handle), data, size); });
  if (put < 0) ThrowSystemError(errno, path);
  return static_cast<std::size_t>(put);
}

void Seek(NativeHandle handle, std::uint64_t offset, const std::string& path) {
  if (::lseek(Fd(handle), static_cast<off_t>(offset), SEEK_SET) < 0) ThrowSystemError(errno, path);
}

std::uint64_t PositionOf(NativeHandle handle) noexcept {
  const off_t offset = ::lseek(Fd(handle), 0, SEEK_CUR);
  return offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
}

bool Preallocate(NativeHandle handle, std::uint64_t size) noexcept {
#if defined(__linux__)
  // The plain system call: no slow emulation where the file system lacks it.
  return ::fallocate(Fd(handle), 0, 0, static_cast<off_t>(size)) == 0;
#else
  (void)handle;
  (void)size;
  return false;
#endif
}

}  // namespace vexmora::native
