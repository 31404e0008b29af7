// Folders made level by level, and what a path names, through the platform's calls.
#include "conversion/io/folders.h"

#include "conversion/io/file_io_native.h"
#include "conversion/io/files.h"
#include "conversion/io/paths.h"

namespace vexmora {

std::uint64_t FileSize(const std::string& path) {
  InputFile file(path);
  return file.Size();
}

bool IsFolder(const std::string& path) noexcept { return native::IsFolder(path); }

bool IsFile(const std::string& path) noexcept { return native::PresenceOf(path) == native::Presence::kFile; }

void CreateFolder(const std::string& path) noexcept {
  try {
    native::MakeFolder(path);
  } catch (const FileError&) {
    // As for any other folder that cannot be made: the first file in it fails.
  }
}

void CreateFolders(const std::string& path) {
  native::CheckPath(path);
  const std::size_t start = native::FirstFolderLevel(path);
  if (start == std::string::npos) return;
  for (std::size_t end = start + 1; end <= path.size(); ++end) {
    // A level ends at each separator that follows a name, and at the end.
    if ((end < path.size() && !IsSeparator(path[end])) || IsSeparator(path[end - 1])) continue;
    const std::string level = path.substr(0, end);
    const int code = native::MakeFolder(level);
    // An existing level is a folder, or no folder can be made inside it.
    if (code == 0 || native::IsFolder(level)) continue;
    const FailureKind kind = native::KindOf(code, level);
    ThrowFailure(kind == FailureKind::kExists ? FailureKind::kInvalidName : kind, level, code);
  }
}

}  // namespace vexmora
