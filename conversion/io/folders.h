// Folders and names as the system has them: what a path names, making folders, the files
// in one, the links in one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/base/error.h"

namespace vexmora {

// Whether an output named `path` is the process's standard output: "-", and on POSIX also
// /dev/stdout and /dev/fd/1 by name, which on a pipe would otherwise lead to no file.
bool IsStandardOutput(const std::string& path) noexcept;
std::uint64_t FileSize(const std::string& path);
// Whether `path` names a folder, links followed.
bool IsFolder(const std::string& path) noexcept;
// Whether `path` names a regular file itself (no link, folder or device).
bool IsFile(const std::string& path) noexcept;
// Creates one folder level; the outcome is deliberately ignored.
void CreateFolder(const std::string& path) noexcept;
// Creates every missing level of `path`; fails with the message of the level that
// could not be made, and its path.
void CreateFolders(const std::string& path);
// Names of the files in `folder` (links followed) whose names contain `part`; none when
// there is no such folder; fails with FileError when it cannot be read.
std::vector<std::string> FileNamesIn(const std::string& folder, std::string_view part);
// Fails as TempFile does where `folder`, or an entry in it whose name `is_output` takes,
// is a symbolic link of another user, so that a job refuses before it writes anything.
// On Windows a link whose owner cannot be read is followed.
void CheckLinksIn(const std::string& folder,
                  const std::function<bool(std::string_view name)>& is_output);

}  // namespace vexmora
