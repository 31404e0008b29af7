// How the CLI matches * and ? on Windows, where it expands them itself: the rules, on
// every platform.
#include <gtest/gtest.h>

#include "cli/wildcards.h"

namespace vexmora::cli {
namespace {

TEST(WildcardsTest, MatchesAsAShellDoesButForCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.shx", "fw.shx", true},
      {"*.shx", ".shx", true},  // * takes no characters too (the leading dot is MatchingNames' rule)
      {"*.shx", "fw.shx.bak", false},
      {"*.shx", "fw.sh", false},
      {"*.SHX", "fw.shx", true},  // ASCII letters in either case, as Windows compares names
      {"FW?.shx", "fw1.SHX", true},
      {"fw?.shx", "fw.shx", false},  // ? is exactly one
      {"fw?.shx", "fw12.shx", false},
      {"fw??.shx", "fw12.shx", true},
      {"*", "anything at all", true},
      {"*", "", true},
      {"?", "", false},
      {"a*b*c", "a-b-b-c", true},  // a later * takes over from an earlier one
      {"a*b*c", "a-b-b-", false},
      {"*a*", "bbb", false},
      {"**.bin", "fw1.bin", true},
      {"*1.bin", "fw11.bin", true},  // the run of * goes back over what it first matched
      {"fw[1].bin", "fw[1].bin", true},  // brackets are characters of a Windows name, no class
      {"fw[1].bin", "fw1.bin", false},
      // ? is one whole character however many bytes UTF-8 gives it, and * never ends inside one.
      {"?.shx", "\xC3\xA4.shx", true},
      {"?.shx", "\xE2\x82\xAC.shx", true},
      {"?.shx", "\xF0\x9F\x98\x80.shx", true},
      {"??.shx", "\xC3\xA4.shx", false},
      {"*\xA4.shx", "\xC3\xA4.shx", false},
      {"*?\xC3\xA4", "x\xC3\xA4\xC3\xA4", true},
      // Letters outside ASCII keep their case.
      {"\xC3\x84.shx", "\xC3\xA4.shx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
    EXPECT_EQ(WildcardMatches(c.pattern, c.name), c.matches);
  }
}

TEST(WildcardsTest, NamesMatchedSortedByByteWithoutHiddenOnes) {
  const std::vector<std::string> names = {"b.shx", ".", "..", "B.shx", ".hidden.shx", "a.shx", "a.lst",
                                          "\xC3\xA4.shx", "a10.shx", "a2.shx", "_.shx"};
  // Byte order, as bash sorts a glob in the C locale: capitals first, 10 before 2, UTF-8 last.
  EXPECT_EQ(MatchingNames("*.shx", names),
            (std::vector<std::string>{"B.shx", "_.shx", "a.shx", "a10.shx", "a2.shx", "b.shx", "\xC3\xA4.shx"}));
  // A name that starts with a dot only where the pattern does; never . or ..
  EXPECT_EQ(MatchingNames(".*", names), std::vector<std::string>{".hidden.shx"});
  EXPECT_EQ(MatchingNames("?hidden.shx", names), std::vector<std::string>{});
  EXPECT_EQ(MatchingNames("*.txt", names), std::vector<std::string>{});
}

TEST(WildcardsTest, OnlyTheNameIsAPatternAndLongPathPrefixesAreNone) {
  const struct {
    const char* path;
    bool wildcard;
    std::size_t name_start;
  } cases[] = {
      {"fw.shx", false, 0},
      {"*.shx", true, 0},
      {"sub\\*.shx", true, 4},
      {"sub/fw?.shx", true, 4},
      {"C:*.shx", true, 2},
      {"C:\\fw\\*.shx", true, 6},
      {"\\\\server\\share\\*.shx", true, 15},
      {"\\\\?\\C:\\fw\\fw.shx", false, 10},  // the ? of \\?\ is none
      {"\\\\?\\C:\\fw\\*.shx", true, 10},
      {"//?/C:/fw/fw.shx", false, 10},
      {"\\\\.\\C:\\fw.shx", false, 7},
      {"a?b\\fw.shx", true, 4},  // in the folder: the caller refuses it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(HasWildcard(c.path), c.wildcard);
    EXPECT_EQ(WildcardNameStart(c.path), c.name_start);
  }
}

}  // namespace
}  // namespace vexmora::cli
