// The user's text for a failure the system reports by its code.
#pragma once

#include <string>

#include "conversion/base/error.h"

namespace vexmora {

// The user-facing text for a system error code (errno on POSIX, GetLastError()
// on Windows) raised while working on `path`.
std::string MessageForSystemError(int code, const std::string& path);
[[noreturn]] void ThrowSystemError(int code, const std::string& path);

}  // namespace vexmora
