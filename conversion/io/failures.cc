// The failures' texts, whichever system reported them, and the name check every system makes.
#include <string>

#include "conversion/base/wording.h"
#include "conversion/io/file_io_native.h"
#include "conversion/io/paths.h"
#include "conversion/io/system_error.h"

namespace vexmora {

// Only the in-use text and the fallback at the end show `code`; the kinds with fixed wording drop
// it, and `path` matters to kInUse alone.
std::string MessageFor(FailureKind kind, int code, const std::string& path) {
  switch (kind) {
    case FailureKind::kInUse:
      return (path.empty() ? std::string("the file") : Quoted(path.substr(NameStart(path)))) +
             " is open in another program (system error " + std::to_string(code) + ")";
    case FailureKind::kNotFound:
      return std::string(kFileNotFound);
    case FailureKind::kInvalidName:
      return std::string(kInvalidFilename);
    case FailureKind::kTooManyOpen:
      return std::string(kTooManyOpenFiles);
    case FailureKind::kAccessDenied:
      return std::string(kAccessDenied);
    case FailureKind::kDiskFull:
      return std::string(kDiskFull);
    case FailureKind::kShortRead:
      return std::string(kReadBeyondEnd);
    // These two have no wording of their own and leave the switch for the numbered text, so code
    // 17 gives "I/O error 17".
    case FailureKind::kExists:
    case FailureKind::kOther:
      break;
  }
  return "I/O error " + std::to_string(code);
}

std::string MessageForSystemError(int code, const std::string& path) {
  return MessageFor(native::KindOf(code, path), code, path);
}

// Throws with the same text MessageForSystemError returns, since both classify through
// native::KindOf.
void ThrowSystemError(int code, const std::string& path) {
  ThrowFailure(native::KindOf(code, path), path, code);
}

// The path travels beside the text, as most messages don't contain it.
void ThrowFailure(FailureKind kind, const std::string& path, int code) {
  throw FileError(MessageFor(kind, code, path), path);
}

// An embedded null would end the name early in a C-string call: "a\0b" would act on "a".
void CheckName(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    ThrowFailure(FailureKind::kInvalidName, path);
  }
}

}  // namespace vexmora
