// The file layer on POSIX: descriptors and errno.
#include "file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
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

namespace {

// Names of temporaries for the interrupt handler to remove. Fixed slots, since a
// signal handler may neither allocate nor lock; a name that finds no slot is
// still removed on every other way out.
constexpr int kTempSlots = 8;

struct TempSlot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> armed{false};  // `path` holds a name to remove
  char path[PATH_MAX];
};

TempSlot g_temp_slots[kTempSlots];
std::atomic<void (*)() noexcept> g_interrupt_also{nullptr};

int ClaimSlot(const std::string& path) noexcept {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    bool free = false;
    if (!g_temp_slots[i].claimed.compare_exchange_strong(free, true)) continue;
    std::memcpy(g_temp_slots[i].path, path.c_str(), path.size() + 1);
    g_temp_slots[i].armed.store(true);
    return i;
  }
  return -1;
}

void ReleaseSlot(int& slot) noexcept {
  if (slot < 0) return;
  g_temp_slots[slot].armed.store(false);
  g_temp_slots[slot].claimed.store(false);
  slot = -1;
}

extern "C" void RemoveTemporariesAndStop(int signal) {
  for (TempSlot& slot : g_temp_slots) {
    if (slot.armed.load()) ::unlink(slot.path);
  }
  if (const auto also = g_interrupt_also.load()) also();
  // The handler was reset on entry: delivered once this returns, the signal ends
  // the process as it would have, and the parent sees which signal it was.
  ::raise(signal);
}

// The file `path` names once its symbolic links are followed; a dangling link gives
// the name of the file it would create.
std::string FollowLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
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

std::string RandomSuffix(std::mt19937_64& random) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  return suffix;
}

// Makes a file with a fresh random name beside `place` through `make` (a descriptor or
// 0 on success, -errno otherwise), known to the interrupt handler before it exists so
// no moment is missed; failures are reported against `target`, the name the user knows.
template <typename Make>
int NameBeside(const std::string& place, const std::string& target, int& slot, std::string& name,
               Make&& make) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0;; ++attempt) {
    const std::string candidate = place + RandomSuffix(random);
    slot = ClaimSlot(candidate);
    const int made = make(candidate);
    if (made >= 0) {
      name = candidate;
      return made;
    }
    ReleaseSlot(slot);
    if (made == -EINTR || (made == -EEXIST && attempt < 100)) continue;
    ThrowSystemError(-made, target);
  }
}

// An unnamed file in `folder`, or -1 where the system or the file system has none.
int OpenUnnamed(const std::string& folder) {
#if defined(O_TMPFILE)
  // It is given a name by a link through /proc, which every Linux has mounted.
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  for (;;) {
    // 0666 lets the umask decide, as for any file the jobs create.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
#else
  (void)folder;
  return -1;
#endif
}

}  // namespace

void RemoveTemporariesOnInterrupt(void (*also)() noexcept) {
  g_interrupt_also.store(also);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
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

Permissions PermissionsOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, static_cast<std::uint32_t>(st.st_mode & 07777)};
}

TempFile::TempFile(const std::string& target, const Permissions& inherited) : target_(target) {
  if (target_.find('\0') != std::string::npos) throw FileError(std::string(kInvalidFilename), target_);
  place_ = FollowLinks(target_);
  int fd = OpenUnnamed(ParentOf(place_));
  if (fd < 0) {
    fd = NameBeside(place_, target_, slot_, temp_path_, [](const std::string& candidate) {
      const int made = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      return made >= 0 ? made : -errno;
    });
  }
  // Write failures, too, are reported against the name the user knows.
  writer_.Adopt(target_, fd);
  // The file it replaces keeps its owner, where the system allows, and its permissions.
  struct stat replaced;
  if (::stat(place_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
      // Only root may give a file away; the new one is then the user's own.
    }
    ::fchmod(fd, replaced.st_mode & 07777);
  } else if (inherited.known) {
    ::fchmod(fd, static_cast<mode_t>(inherited.bits));
  }
}

TempFile::~TempFile() {
  if (committed_) return;
  // Closing an unnamed file is all it takes to remove it.
  writer_.Discard();
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  ReleaseSlot(slot_);
}

void TempFile::Commit() {
  writer_.Flush();
  if (temp_path_.empty()) {
    // A name for the unnamed file, beside the target, for the rename below: a link
    // cannot replace a file.
    const int fd = static_cast<int>(writer_.handle());
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    NameBeside(place_, target_, slot_, temp_path_, [&](const std::string& candidate) {
      return ::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0
                 ? 0
                 : -errno;
    });
  }
  writer_.Close();
  if (::rename(temp_path_.c_str(), place_.c_str()) != 0) ThrowSystemError(errno, target_);
  committed_ = true;
  ReleaseSlot(slot_);
}

// --- helpers

void CreateFolder(const std::string& path) noexcept { ::mkdir(path.c_str(), 0777); }

void CreateFolders(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    throw FileError(std::string(kInvalidFilename), path);
  }
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string level = path.substr(0, end);
    if (!level.empty() && level.back() != '/' && ::mkdir(level.c_str(), 0777) != 0) {
      const int error = errno;
      // An existing level is a folder, or no folder can be made inside it.
      if (!IsFolder(level)) ThrowSystemError(error == EEXIST ? ENOTDIR : error, level);
    }
    if (end == std::string::npos) return;
  }
}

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
  if (::unlink(FollowLinks(path).c_str()) != 0 && errno != ENOENT) ThrowSystemError(errno, path);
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
