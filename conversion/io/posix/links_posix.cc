// Symbolic links on POSIX: followed only where the user running the job or root made them.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "conversion/io/folders.h"
#include "conversion/io/paths.h"
#include "conversion/io/posix/posix_calls.h"
#include "conversion/io/system_error.h"

namespace vexmora {
namespace native {
namespace {

// In a shared folder anyone may plant a link to a file that only the user running the
// job may write: a link is followed only when that user or root made it.
bool FollowedLink(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

}  // namespace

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

}  // namespace native

void CheckLinksIn(const std::string& folder, const std::function<bool(std::string_view)>& is_output) {
  std::string name = folder.empty() ? std::string(".") : folder;
  // "folder/" would have lstat follow the link "folder".
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  native::FollowLinks(name, folder);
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
      native::FollowLinks(path, path);
    }
  } catch (...) {
    ::closedir(dir);
    throw;
  }
  ::closedir(dir);
}

}  // namespace vexmora
