// Names and codes on POSIX: errno's kinds, and the names that are standard output.
#include <cerrno>
#include <string>
#include <string_view>

#include "conversion/io/file_io_native.h"
#include "conversion/io/folders.h"
#include "conversion/io/paths.h"
#include "conversion/io/posix/posix_calls.h"

namespace vexmora {
namespace native {

std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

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

}  // namespace native

// On a pipe /dev/stdout leads to "pipe:[N]", which no open() finds: known by its name.
bool IsStandardOutput(const std::string& path) noexcept {
  return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1";
}

bool SameFileName(std::string_view a, std::string_view b) noexcept { return a == b; }

}  // namespace vexmora
