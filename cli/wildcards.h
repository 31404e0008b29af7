// * and ? in file arguments, matched as the CLI matches them on Windows, where cmd passes
// them on as typed: against the names of one folder, in the last part of the path only.
// Plain functions of text, so they hold on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexmora::cli {

// Whether `path` holds * or ?, past a \\?\ or \\.\ prefix, whose ? is none.
bool HasWildcard(std::string_view path) noexcept;

// Where the name starts in `path`: after its last \ or /, else after a drive's colon (C:*.shx).
std::size_t WildcardNameStart(std::string_view path) noexcept;

// Whether `name` matches `pattern`: * any run of characters, none too, ? exactly one
// (a whole UTF-8 character), any other character itself, ASCII letters in either case
// as Windows compares names.
bool WildcardMatches(std::string_view pattern, std::string_view name) noexcept;

// The `names` that `pattern` matches, sorted by byte as bash sorts a glob in the C locale.
// As in bash, "." and ".." never match, and a name that starts with '.' only where the
// pattern starts with '.' too.
std::vector<std::string> MatchingNames(std::string_view pattern, const std::vector<std::string>& names);

// A file argument with a wildcard that stands for no file, with why.
struct NoMatch {
  std::string pattern;
  std::string message;
};

inline constexpr std::string_view kNoMatch = "no file matches this pattern";
inline constexpr std::string_view kNoFolderMatch =
    "no file matches this pattern: '*' and '?' are matched in a file's name, not in its folders";

}  // namespace vexmora::cli
