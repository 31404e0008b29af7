/*
 * Runs tables of literal paths through the functions that split, join, check and compare file
 * names, and compares the results with literal answers. Most calls take a PathStyle argument, so
 * Windows rules are exercised on a POSIX host and the reverse. SameName takes no style, so its
 * expectations are chosen at compile time by _WIN32. Each case sets up its own data, so the tests
 * can run in any order.
 */
#include "conversion/format/part_names.h"
#include "conversion/io/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "conversion/io/file_io.h"
#include "test_util.h"

namespace vexmora {
namespace {

constexpr PathStyle kPosix = PathStyle::kPosix;
constexpr PathStyle kWindows = PathStyle::kWindows;

TEST(Paths, FolderAndNameOnEachPlatform) {
  // With Windows rules a colon also ends a folder, so C:fw.shx splits into C: and fw.shx, while
  // POSIX rules keep a:b.shx whole. Prefix and name need not add up to the path: in d\x:fw.shx the
  // prefix stops at the backslash and the name starts after the colon, leaving x: in neither.
  const struct {
    PathStyle style;
    const char* path;
    const char* folder;  // FolderPrefix
    const char* name;    // from NameStart
    const char* own;     // FolderOf
  } cases[] = {
      {kPosix, "/d/fw.shx", "/d/", "fw.shx", "/d"},
      {kPosix, "/fw.shx", "/", "fw.shx", "/"},
      {kPosix, "fw.shx", "", "fw.shx", ""},
      {kPosix, "a:b.shx", "", "a:b.shx", ""},
      {kPosix, "d\\fw.shx", "", "d\\fw.shx", ""},
      {kWindows, "C:\\d\\fw.shx", "C:\\d\\", "fw.shx", "C:\\d"},
      {kWindows, "C:/d/fw.shx", "C:/d/", "fw.shx", "C:/d"},
      {kWindows, "C:\\d/fw.shx", "C:\\d/", "fw.shx", "C:\\d"},
      {kWindows, "C:\\fw.shx", "C:\\", "fw.shx", "C:\\"},
      {kWindows, "C:fw.shx", "C:", "fw.shx", "C:"},
      {kWindows, "\\\\server\\share\\fw.shx", "\\\\server\\share\\", "fw.shx", "\\\\server\\share"},
      {kWindows, "\\fw.shx", "\\", "fw.shx", "\\"},
      {kWindows, "fw.shx", "", "fw.shx", ""},
      {kWindows, "d\\x:fw.shx", "d\\", "fw.shx", "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderPrefix(c.path, c.style), c.folder);
    EXPECT_EQ(FolderOf(c.path, c.style), c.own);
    EXPECT_EQ(std::string_view(c.path).substr(NameStart(c.path, c.style)), c.name);
  }
}

// A Windows join adds a slash only where the folder has slashes and no backslash, as in a/out;
// C:\a/out and a bare out get a backslash. C: gets nothing, since C:\fw would be another file than
// C:fw, but to POSIX rules C: is an ordinary folder name.
TEST(Paths, JoinAddsASeparatorOnlyWhereMissing) {
  const struct {
    PathStyle style;
    const char* folder;
    const char* joined;
  } cases[] = {
      {kPosix, "out", "out/fw"},         {kPosix, "out/", "out/fw"},
      {kPosix, "", "fw"},                {kPosix, "C:", "C:/fw"},
      {kWindows, "out", "out\\fw"},       {kWindows, "a\\out", "a\\out\\fw"},
      {kWindows, "out\\", "out\\fw"},     {kWindows, "out/", "out/fw"},
      {kWindows, "a/out", "a/out/fw"},   {kWindows, "C:\\a/out", "C:\\a/out\\fw"},
      {kWindows, "C:", "C:fw"},          {kWindows, "C:\\", "C:\\fw"},
      {kWindows, "", "fw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(JoinPath(c.folder, "fw", c.style), c.joined);
  }
}

// The names Windows would give a device or store shorter; with POSIX rules, every one is fine.
TEST(Paths, NamesWindowsCannotKeep) {
  const std::string device = " is a device name on Windows";
  const std::string drops = " ends in a space or a dot, which Windows drops";
  // The fault quotes just the component to blame, without the drive: con\fw.lst gives 'con' and
  // C:NUL.shx gives 'NUL.shx'. Extensions, trailing spaces and trailing colons do not hide a
  // device. Superscript digits count as port numbers, so C2 B3 (superscript three) is refused and
  // its neighbour C2 B4 is not. CON. has both faults and is reported as a device; the components .
  // and .. pass, though ... does not.
  const struct {
    const char* path;
    std::string fault;  // empty for a name Windows keeps
  } cases[] = {
      {"C:\\out\\COM1.bin", "'COM1.bin'" + device},
      {"out/lpt9", "'lpt9'" + device},
      {"Com3.x.lst", "'Com3.x.lst'" + device},
      {"NUL", "'NUL'" + device},
      {"aux.shx", "'aux.shx'" + device},
      {"CON.", "'CON.'" + device},
      {"prn .lst", "'prn .lst'" + device},
      {"C:NUL.shx", "'NUL.shx'" + device},
      {"\\\\.\\COM1", "'COM1'" + device},
      {"COM\xC2\xB9.bin", "'COM\xC2\xB9.bin'" + device},
      {"LPT\xC2\xB3", "'LPT\xC2\xB3'" + device},
      {"con\\fw.lst", "'con'" + device},
      {"NUL:", "'NUL:'" + device},
      {"COM1:", "'COM1:'" + device},
      {"out\\aux.shx:", "'aux.shx:'" + device},
      {"C:PRN::", "'PRN::'" + device},
      {"o8 ", "'o8 '" + drops},
      {"fw.lst.", "'fw.lst.'" + drops},
      {"out.\\fw0.bin", "'out.'" + drops},
      {"...", "'...'" + drops},
      {"COM10.bin", ""},
      {"COM0.bin", ""},
      {"COM.bin", ""},
      {"LPT\xC2\xB4.bin", ""},
      {"CONSOLE.lst", ""},
      {"NULL", ""},
      {"xCOM1.bin", ""},
      {"COM1x.bin", ""},
      {"fw .shx", ""},
      {"..\\.\\fw.lst", ""},
      {"\\\\?\\C:\\fw.shx", ""},
      {"\\\\server\\share\\fw.lst", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WindowsNameFault(c.path, kWindows), c.fault);
    EXPECT_EQ(WindowsNameFault(c.path, kPosix), "");
  }
  // The message names the component alone, while the last argument is the whole path as it was
  // passed in.
  EXPECT_FILE_ERROR_AT(CheckWindowsName("out\\AUX.shx", kWindows), "'AUX.shx'" + device, "out\\AUX.shx");
  // An input is refused for a device name alone: Windows opens fw.shx for "fw.shx.".
  EXPECT_EQ(DeviceNameFault("COM1:", kWindows), "'COM1:'" + device);
  EXPECT_EQ(DeviceNameFault("fw.lst.", kWindows), "");
  EXPECT_EQ(DeviceNameFault("COM1:", kPosix), "");
  EXPECT_NO_THROW(CheckWindowsName("AUX.shx", kPosix));
}

// The split checks the list and parts 0 and 1 alone: no later part of the same base is a
// name Windows cannot keep unless one of those is.
TEST(Paths, LaterPartsAddNoFault) {
  // The table above accepts COM0.bin and refuses COM1.bin, which is why part 1 is checked as well
  // as part 0.
  for (const std::string base : {"COM", "lpt", "Com1", "CON", "nul", "fw", "COM1.x", "a.", "x "}) {
    SCOPED_TRACE(base);
    const bool refused = !WindowsNameFault(base + ".lst", kWindows).empty() ||
                         !WindowsNameFault(PartFileName(base, "0"), kWindows).empty() ||
                         !WindowsNameFault(PartFileName(base, "1"), kWindows).empty();
    // Going up to 119 covers numbers of one, two and three digits.
    for (int number = 2; number < 120; ++number) {
      if (!WindowsNameFault(PartFileName(base, std::to_string(number)), kWindows).empty()) {
        // The claim runs one way: a later part with a fault needs an earlier refusal, but a
        // refused base may have later parts without one.
        EXPECT_TRUE(refused) << number;
      }
    }
  }
}

TEST(Paths, NamesCompareWithoutCaseOnWindowsOnly) {
  // The digits are whatever follows the shorter name, leading zeros kept: fw012 gives 012 after fw
  // and 12 after fw0. The result is empty if the prefix does not match, nothing follows it, or the
  // rest holds a non-digit, as in fw1a.
  const struct {
    std::string longer, shorter;
    PathStyle style;
    std::string digits;
  } cases[] = {
      {"FW10", "fw", kWindows, "10"},  {"fw10", "fw", kPosix, "10"},  {"FW10", "fw", kPosix, ""},
      {"f", "fw", kWindows, ""},       {"fw", "fw", kWindows, ""},     {"fw1a", "fw", kWindows, ""},
      {"fw012", "fw0", kPosix, "12"},  {"fw012", "fw", kPosix, "012"}, {"123", "", kPosix, "123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.longer + " after " + c.shorter);
    EXPECT_EQ(DigitsAfterName(c.longer, c.shorter, c.style), c.digits);
  }
#if defined(_WIN32)
  // As Windows compares names: beyond ASCII too, and a letter whose UTF-8 forms differ in length.
  EXPECT_TRUE(SameName("\xC3\x89", "\xC3\xA9"));                // É, é
  // The literal is split because a hex escape takes in every hex digit after it, so the 10 would
  // become part of the escape.
  EXPECT_EQ(DigitsAfterName("\xC3\x84" "10", "\xC3\xA4"), "10");  // Ä10 after ä
  // Case is ignored but accents are not.
  EXPECT_FALSE(SameName("\xC3\x84", "A"));
#else
  EXPECT_FALSE(SameName("FW", "fw"));
#endif
}

}  // namespace
}  // namespace vexmora
