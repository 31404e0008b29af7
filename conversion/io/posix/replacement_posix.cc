// The file that takes an output's place on POSIX: beside the file the output's links lead
// to, unnamed until it is put there where the file system allows, with the replaced file's
// owner and mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "conversion/base/wording.h"
#include "conversion/io/file_io_native.h"
#include "conversion/io/folders.h"
#include "conversion/io/posix/posix_calls.h"
#include "conversion/io/system_error.h"

namespace vexmora {
namespace native {
namespace {

// A device, FIFO or socket: never replaced nor removed, an output there is written into.
bool IsDeviceOrFifo(mode_t mode) {
  return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// An unnamed file in `folder`, or -1 where the system or the file system has none.
int OpenUnnamed(const std::string& folder) {
#if defined(O_TMPFILE)
  // It is given a name by a link through /proc, which every Linux has mounted.
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  // 0666 lets the umask decide, as for any file the jobs create.
  return Uninterrupted(
      [&] { return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
#else
  (void)folder;
  return -1;
#endif
}

// Opens the output at `file.place`, which is there, to see that it is writable: a device or
// FIFO stays open to be written into (`direct`); a file's mode and owner go to `replaced`.
void OpenExisting(const std::string& target, Replacement& file, struct stat& replaced) {
  const int existing =
      Uninterrupted([&] { return ::open(file.place.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC); });
  if (existing < 0) {
    if (errno != ENOENT) ThrowSystemError(errno, target);
    return;
  }
  if (::fstat(existing, &replaced) == 0 && IsDeviceOrFifo(replaced.st_mode)) {
    file.handle = existing;
    file.direct = true;
    return;
  }
  ::close(existing);
  file.replaces = S_ISREG(replaced.st_mode);
}

// A new file beside `file.place`: unnamed where asked and the system allows, else under a
// fresh name told to `announce`.
int OpenTemporary(const std::string& target, bool unnamed, const Announce& announce, Replacement& file) {
  int fd = unnamed ? OpenUnnamed(ParentOf(file.place)) : -1;
  if (fd >= 0) return fd;
  file.number = MakeNumberedBeside(
      file.place, target,
      [&fd](const std::string& candidate) {
        fd = Uninterrupted([&] {
          return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        });
        return fd >= 0 ? 0 : errno;
      },
      announce);
  file.temp_path = TempPathBeside(file.place, file.number);
  return fd;
}

}  // namespace

int MarkForDeletion(NativeHandle, bool) noexcept { return kUnsupported; }

int NameUnnamed(NativeHandle handle, const std::string& name) {
  const std::string proc_path = "/proc/self/fd/" + std::to_string(Fd(handle));
  const int linked = Uninterrupted([&] {
    return ::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  });
  return linked == 0 ? 0 : errno;
}

void KeepReadOnlyOf(const std::string&, NativeHandle) {}

}  // namespace native

Replacement OpenReplacement(const std::string& target, bool unnamed, const Announce& announce) {
  if (IsStandardOutput(target)) return StandardOutputReplacement(target);
  CheckName(target);
  Replacement file;
  struct stat there;
  file.place = native::FollowLinks(target, target, &there);
  if (file.place != target && !native::IsFolder(native::ParentOf(file.place))) {
    throw FileError(Quoted(target.substr(target.rfind('/') + 1)) + " is a link into a folder that does not exist",
                    target);
  }
  // An existing output must be writable; a device or FIFO is written into, never replaced.
  struct stat replaced {};
  if (there.st_mode != 0) {
    native::OpenExisting(target, file, replaced);
    if (file.direct) return file;
  }
  file.handle = native::OpenTemporary(target, unnamed, announce, file);
  // The file it replaces keeps its owner, where the system allows, and its permissions.
  if (file.replaces) {
    if (::fchown(native::Fd(file.handle), replaced.st_uid, replaced.st_gid) != 0) {
      // Only root may give a file away; the new one is then the user's own.
    }
    ::fchmod(native::Fd(file.handle), replaced.st_mode & 07777);
  }
  return file;
}

}  // namespace vexmora
