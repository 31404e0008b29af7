// Folders on POSIX: what a path names, one level made, the files in one.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "conversion/io/file_io_native.h"
#include "conversion/io/folders.h"
#include "conversion/io/system_error.h"

namespace vexmora {
namespace native {

// Asks the system about folders through stat, mkdir and readdir; since stat follows symbolic
// links, a link to a folder counts as a folder and a link to a regular file is listed.
bool IsFolder(const std::string& path) noexcept {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The umask narrows 0777; a folder already there gives EEXIST, a missing parent ENOENT.
int MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

std::size_t FirstFolderLevel(const std::string&) { return 0; }

}  // namespace native

std::vector<std::string> FileNamesIn(const std::string& folder, std::string_view part) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return names;  // nothing in it yet
    ThrowSystemError(errno, folder);
  }
  // "out" becomes "out/", "out/" stays, and an empty folder leaves bare names, resolved against
  // the current directory as "." was.
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.find(part) == std::string_view::npos) continue;
    struct stat st;
    // Subfolders, dangling links and entries removed since readdir saw them are left out.
    if (::stat((prefix + std::string(name)).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  // In readdir's order, which is not sorted.
  return names;
}

}  // namespace vexmora
