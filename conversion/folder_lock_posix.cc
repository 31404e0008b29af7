#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vexmora {

// flock on the folder itself: any job of any user that can read the folder sees the lock.
FolderLock::FolderLock(const std::string& folder, const WaitingSink& waiting) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  handle_ = fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
  if (errno != EWOULDBLOCK) {
    // A file system without locks: the job goes on alone, as it always did.
    ::close(fd);
    handle_ = kNone;
    return;
  }
  if (waiting) waiting(folder);
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

FolderLock::~FolderLock() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

}  // namespace vexmora
