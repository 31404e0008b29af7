// The file layer on POSIX: the system calls behind file_io_native.h, and errno's kinds.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "conversion/base/wording.h"
#include "conversion/io/file_io.h"
#include "conversion/io/file_io_native.h"
#include "conversion/io/paths.h"

namespace vexmora {
namespace {

std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int Fd(NativeHandle handle) { return static_cast<int>(handle); }

// `call` again for as long as a signal interrupts it.
template <typename Call>
auto Uninterrupted(Call&& call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Defined with the temporaries, which follow links the same way.
std::string FollowLinks(std::string path, const std::string& known, struct stat* found = nullptr);

NativeHandle OpenOrThrow(const std::string& path, int flags, mode_t mode = 0) {
  CheckName(path);
  const int fd = Uninterrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) ThrowSystemError(errno, path);
  return fd;
}

}  // namespace

namespace native {

FailureKind KindOf(int code, const std::string& path) {
  switch (code) {
    case ENOENT:
      return IsFolder(ParentOf(path)) ? FailureKind::kNotFound : FailureKind::kInvalidName;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return FailureKind::kInvalidName;
    case EMFILE:
    case ENFILE:
      return FailureKind::kTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return FailureKind::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // a write that ends short at the file size limit, then fails on the retry
      return FailureKind::kDiskFull;
    case EEXIST:
      return FailureKind::kExists;
    default:
      return FailureKind::kOther;
  }
}

void CheckPath(const std::string& path) { CheckName(path); }

NativeHandle OpenStandardOutput(const std::string& path) {
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) ThrowSystemError(errno, path);
  return fd;
}

NativeHandle OpenForReading(const std::string& path) { return OpenOrThrow(path, O_RDONLY); }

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

bool IsFolder(const std::string& path) noexcept {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

Presence PresenceOf(const std::string& path) noexcept {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Presence::kNone;
  return S_ISREG(st.st_mode) ? Presence::kFile : Presence::kOther;
}

int Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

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

void HoldInterrupts(bool hold) noexcept {
  // What the caller had blocked stays blocked afterwards.
  thread_local sigset_t before;
  if (!hold) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal);
  ::pthread_sigmask(SIG_BLOCK, &signals, &before);
}

void HoldForTemporary(bool) noexcept {}

int MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

std::size_t FirstFolderLevel(const std::string&) { return 0; }

}  // namespace native

// --- TempFile

namespace {

std::atomic<void (*)() noexcept> g_interrupt_also{nullptr};

extern "C" void RemoveTemporariesAndStop(int signal) {
  staging::RemoveAll([](const char* path) noexcept { ::unlink(path); });
  if (const auto also = g_interrupt_also.load()) also();
  // The handler was reset on entry: delivered once this returns, the signal ends
  // the process as it would have, and the parent sees which signal it was.
  ::raise(signal);
}

// In a shared folder anyone may plant a link to a file that only the user running the
// job may write: a link is followed only when that user or root made it.
bool FollowedLink(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// A device, FIFO or socket: never replaced nor removed, an output there is written into.
bool IsDeviceOrFifo(mode_t mode) {
  return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// The file `path` names once its symbolic links are followed; a dangling link gives
// the name of the file it would create. A link of another user on the way fails
// against `known`, the name the user knows. `found`, where given, gets what is there
// (st_mode 0 for nothing).
std::string FollowLinks(std::string path, const std::string& known, struct stat* found) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) st.st_mode = 0;
    if (found != nullptr) *found = st;
    if (!S_ISLNK(st.st_mode)) return path;
    if (!FollowedLink(st)) {
      throw FileError("'" + path.substr(path.rfind('/') + 1) + "' is a link of another user", known);
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
    if (size < 0) return path;
    target.resize(static_cast<std::size_t>(size));
    if (target.starts_with('/')) {
      path = target;
    } else {
      const auto slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
  return path;  // a loop of links fails where the file is opened, as it would have
}

// Tells the interrupt handler of a temporary's name before the file is made (`trying`),
// and takes it back where it was not made; `record` is opened for its folder at the first.
void Record(int& record, const std::string& candidate, std::uint64_t number, bool trying) {
  if (!trying) {
    staging::DropLast(record);
    return;
  }
  if (record < 0) record = staging::Open(std::string(FolderPrefix(candidate)));
  // A name with no room is still removed on every other way out.
  staging::Add(record, number);
}

void Forget(int& record) noexcept {
  staging::Close(record);
  record = -1;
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

}  // namespace

void RemoveTemporariesOnInterrupt(void (*also)() noexcept) {
  g_interrupt_also.store(also);
  // A file size limit makes a write fail, the job then failing as on a full disk, rather
  // than end the process with its temporaries.
  struct sigaction size_limit {};
  if (::sigaction(SIGXFSZ, nullptr, &size_limit) == 0 && size_limit.sa_handler == SIG_DFL) {
    ::signal(SIGXFSZ, SIG_IGN);
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = RemoveTemporariesAndStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

Replacement OpenReplacement(const std::string& target, bool unnamed, const Announce& announce) {
  if (IsStandardOutput(target)) return StandardOutputReplacement(target);
  CheckName(target);
  Replacement file;
  struct stat there;
  file.place = FollowLinks(target, target, &there);
  if (file.place != target && !native::IsFolder(ParentOf(file.place))) {
    throw FileError(Quoted(target.substr(target.rfind('/') + 1)) + " is a link into a folder that does not exist",
                    target);
  }
  // An existing output must be writable; a device or FIFO is written into, never replaced.
  struct stat replaced {};
  if (there.st_mode != 0) {
    const int existing =
        Uninterrupted([&] { return ::open(file.place.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC); });
    if (existing >= 0) {
      if (::fstat(existing, &replaced) == 0 && IsDeviceOrFifo(replaced.st_mode)) {
        file.handle = existing;
        file.direct = true;
        return file;
      }
      ::close(existing);
      file.replaces = S_ISREG(replaced.st_mode);
    } else if (errno != ENOENT) {
      ThrowSystemError(errno, target);
    }
  }
  int fd = unnamed ? OpenUnnamed(ParentOf(file.place)) : -1;
  if (fd < 0) {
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
  }
  file.handle = fd;
  // The file it replaces keeps its owner, where the system allows, and its permissions.
  if (file.replaces) {
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
      // Only root may give a file away; the new one is then the user's own.
    }
    ::fchmod(fd, replaced.st_mode & 07777);
  }
  return file;
}

TempFile::TempFile(const std::string& target) : target_(target) {
  Replacement file = OpenReplacement(
      target_, true, [this](const std::string& candidate, std::uint64_t number, bool trying) {
        Record(record_, candidate, number, trying);
      });
  place_ = std::move(file.place);
  temp_path_ = std::move(file.temp_path);
  direct_ = file.direct;
  // Write failures, too, are reported against the name the user knows.
  writer_.Adopt(target_, file.handle, file.stream);
}

TempFile::~TempFile() {
  if (committed_) return;
  // Closing an unnamed file is all it takes to remove it.
  writer_.Discard();
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  Forget(record_);
}

void TempFile::Commit() {
  if (direct_) {
    writer_.Close();
    committed_ = true;
    return;
  }
  writer_.Flush();
  if (temp_path_.empty()) {
    // A name for the unnamed file, beside the target, for the rename below: a link
    // cannot replace a file.
    const int fd = static_cast<int>(writer_.handle());
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    const std::uint64_t number = MakeNumberedBeside(
        place_, target_,
        [&](const std::string& candidate) {
          const int linked = Uninterrupted([&] {
            return ::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
          });
          return linked == 0 ? 0 : errno;
        },
        [this](const std::string& candidate, std::uint64_t number, bool trying) {
          Record(record_, candidate, number, trying);
        });
    temp_path_ = TempPathBeside(place_, number);
  }
  writer_.Close();
  if (::rename(temp_path_.c_str(), place_.c_str()) != 0) ThrowSystemError(errno, target_);
  committed_ = true;
  Forget(record_);
}

// --- helpers

// On a pipe /dev/stdout leads to "pipe:[N]", which no open() finds: known by its name.
bool IsStandardOutput(const std::string& path) noexcept {
  return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1";
}

bool SameFileName(std::string_view a, std::string_view b) noexcept { return a == b; }

std::vector<std::string> FileNamesIn(const std::string& folder, std::string_view part) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return names;  // nothing in it yet
    ThrowSystemError(errno, folder);
  }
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

void CheckLinksIn(const std::string& folder, const std::function<bool(std::string_view)>& is_output) {
  std::string name = folder.empty() ? std::string(".") : folder;
  // "folder/" would have lstat follow the link "folder".
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  FollowLinks(name, folder);
  DIR* dir = ::opendir(name.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return;  // no entries to check: each output fails as it comes
    ThrowSystemError(errno, folder);
  }
  try {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
      if (!is_output(entry->d_name)) continue;
      const std::string path = JoinPath(name, entry->d_name);
      FollowLinks(path, path);
    }
  } catch (...) {
    ::closedir(dir);
    throw;
  }
  ::closedir(dir);
}

}  // namespace vexmora
