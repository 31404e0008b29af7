#include "conversion/io/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "conversion/io/system_error.h"

namespace vexmora {
namespace {

struct Opened {
  int fd;
  dev_t device;
  ino_t inode;
  FolderUse use;
  const std::string* folder;  // as the job spelled it, for the waiting message
};

[[noreturn]] void Fail(int code, const std::string& folder) {
  throw FileError(FolderLockFault(MessageForSystemError(code, folder)), folder);
}

}  // namespace

// flock on the folders themselves: any job of any user that can read a folder sees its lock.
FolderLocks::FolderLocks(const std::vector<FolderClaim>& claims, const WaitingSink& waiting) {
  std::vector<Opened> opened;
  const auto close_all = [&] {
    for (const Opened& folder : opened) ::close(folder.fd);
  };
  try {
    for (const FolderClaim& claim : claims) {
      const char* name = claim.folder.empty() ? "." : claim.folder.c_str();
      const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        // Not there (yet): the job's own calls report it, or make it and lock it then.
        if (errno == ENOENT || errno == ENOTDIR) {
          ++missing_;
          continue;
        }
        Fail(errno, claim.folder);
      }
      struct stat st;
      if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        Fail(error, claim.folder);
      }
      opened.push_back({fd, st.st_dev, st.st_ino, claim.use, &claim.folder});
    }
    // One order for every job: by identity, whatever the spelling.
    std::sort(opened.begin(), opened.end(), [](const Opened& a, const Opened& b) {
      return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    std::vector<Opened> unique;
    for (const Opened& folder : opened) {
      if (!unique.empty() && unique.back().device == folder.device && unique.back().inode == folder.inode) {
        // A second descriptor's lock would wait for the first's.
        if (folder.use == FolderUse::kWrite) unique.back().use = FolderUse::kWrite;
        ::close(folder.fd);
      } else {
        unique.push_back(folder);
      }
    }
    opened = std::move(unique);
    for (const Opened& folder : opened) {
      const int mode = folder.use == FolderUse::kWrite ? LOCK_EX : LOCK_SH;
      if (::flock(folder.fd, mode | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) Fail(errno, *folder.folder);
        if (waiting) waiting(*folder.folder);
        while (::flock(folder.fd, mode) != 0) {
          if (errno != EINTR) Fail(errno, *folder.folder);
        }
      }
    }
  } catch (...) {
    close_all();
    throw;
  }
  for (const Opened& folder : opened) handles_.push_back(folder.fd);
}

FolderLocks::~FolderLocks() {
  for (const long long fd : handles_) ::close(static_cast<int>(fd));
}

}  // namespace vexmora
