#include "wildcards.h"

#include <algorithm>

namespace vexmora::cli {
namespace {

// The bytes of the UTF-8 character at text[at] by its first byte (names come from the
// system's UTF-16, so they are whole), at least one and no more than are left.
std::size_t CharLength(std::string_view text, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(length, text.size() - at);
}

char Folded(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool HasWildcard(std::string_view path) noexcept {
  if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
      (path[2] == '?' || path[2] == '.') && (path[3] == '\\' || path[3] == '/')) {
    path.remove_prefix(4);
  }
  return path.find_first_of("*?") != std::string_view::npos;
}

std::size_t WildcardNameStart(std::string_view path) noexcept {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return separator + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

bool WildcardMatches(std::string_view pattern, std::string_view name) noexcept {
  std::size_t p = 0;
  std::size_t n = 0;
  // The last * seen, and where in `name` its run ends for now: on a mismatch it takes one
  // character more and the rest is tried again.
  std::size_t star = std::string_view::npos;
  std::size_t star_end = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_end = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && Folded(pattern[p]) == Folded(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      star_end += CharLength(name, star_end);
      n = star_end;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> MatchingNames(std::string_view pattern, const std::vector<std::string>& names) {
  std::vector<std::string> matching;
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    if (name.starts_with('.') && !pattern.starts_with('.')) continue;
    if (WildcardMatches(pattern, name)) matching.push_back(name);
  }
  // std::string compares its chars as unsigned char: byte order.
  std::sort(matching.begin(), matching.end());
  return matching;
}

}  // namespace vexmora::cli
