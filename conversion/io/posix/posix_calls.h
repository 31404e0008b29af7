// What the POSIX half's files share: descriptors, calls a signal may interrupt, and links
// followed by the rule for links of other users.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "conversion/io/files.h"

namespace vexmora::native {

inline int Fd(NativeHandle handle) { return static_cast<int>(handle); }

// `call` again for as long as a signal interrupts it.
template <typename Call>
auto Uninterrupted(Call&& call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// The folder `path` is in: "." for a bare name, "/" for one in the root.
std::string ParentOf(const std::string& path);

// The file `path` names once its symbolic links are followed; a dangling link gives
// the name of the file it would create. A link of another user on the way fails
// against `known`, the name the user knows. `found`, where given, gets what is there
// (st_mode 0 for nothing).
std::string FollowLinks(std::string path, const std::string& known, struct stat* found = nullptr);

}  // namespace vexmora::native
