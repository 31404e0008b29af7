// Putting files in place on POSIX: renames, in one step where the kernel can.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "conversion/io/file_io_native.h"

namespace vexmora::native {
namespace {

#if defined(__linux__) && defined(RENAME_NOREPLACE) && defined(RENAME_EXCHANGE)
constexpr unsigned kNoReplace = RENAME_NOREPLACE;
constexpr unsigned kSwap = RENAME_EXCHANGE;
#else
constexpr unsigned kNoReplace = 1;
constexpr unsigned kSwap = 2;
#endif

// renameat2 with `how`; kUnsupported where the kernel or the file system lacks it, and the
// caller takes the long way.
int RenameHow(const std::string& from, const std::string& to, unsigned how) {
#if defined(__linux__) && defined(RENAME_NOREPLACE) && defined(RENAME_EXCHANGE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), how) == 0) return 0;
  return errno == EINVAL || errno == ENOSYS || errno == ENOTSUP ? kUnsupported : errno;
#else
  (void)from;
  (void)to;
  (void)how;
  return kUnsupported;
#endif
}

}  // namespace

Presence PresenceOf(const std::string& path) noexcept {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Presence::kNone;
  return S_ISREG(st.st_mode) ? Presence::kFile : Presence::kOther;
}

int Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PlaceNew(const std::string& from, const std::string& to) { return RenameHow(from, to, kNoReplace); }

int Exchange(const std::string& a, const std::string& b) { return RenameHow(a, b, kSwap); }

int KeepAside(const std::string& place, const std::string& aside) {
  if (::link(place.c_str(), aside.c_str()) == 0) return 0;
  const int error = errno;
  // A file system without hard links: the file moves, to a name no other file has.
  if (error == EEXIST || PresenceOf(aside) != Presence::kNone) return EEXIST;
  if (error != EPERM && error != ENOTSUP && error != EMLINK && error != ENOSYS) return error;
  return Rename(place, aside);
}

void Remove(const std::string& path) noexcept { ::unlink(path.c_str()); }

}  // namespace vexmora::native
