#include "conversion/paths.h"

#include <gtest/gtest.h>

namespace vexmora {
namespace {

constexpr PathStyle kPosix = PathStyle::kPosix;
constexpr PathStyle kWindows = PathStyle::kWindows;

TEST(Paths, FolderAndNameOnEachPlatform) {
  const struct {
    PathStyle style;
    const char* path;
    const char* folder;  // FolderPrefix
    const char* name;    // from NameStart
  } cases[] = {
      {kPosix, "/d/fw.shx", "/d/", "fw.shx"},
      {kPosix, "/fw.shx", "/", "fw.shx"},
      {kPosix, "fw.shx", "", "fw.shx"},
      {kPosix, "a:b.shx", "", "a:b.shx"},
      {kPosix, "d\\fw.shx", "", "d\\fw.shx"},
      {kWindows, "C:\\d\\fw.shx", "C:\\d\\", "fw.shx"},
      {kWindows, "C:/d/fw.shx", "C:/d/", "fw.shx"},
      {kWindows, "C:\\d/fw.shx", "C:\\d/", "fw.shx"},
      {kWindows, "C:\\fw.shx", "C:\\", "fw.shx"},
      {kWindows, "C:fw.shx", "C:", "fw.shx"},
      {kWindows, "\\\\server\\share\\fw.shx", "\\\\server\\share\\", "fw.shx"},
      {kWindows, "\\fw.shx", "\\", "fw.shx"},
      {kWindows, "fw.shx", "", "fw.shx"},
      {kWindows, "d\\x:fw.shx", "d\\", "fw.shx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderPrefix(c.path, c.style), c.folder);
    EXPECT_EQ(std::string_view(c.path).substr(NameStart(c.path, c.style)), c.name);
  }
}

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

}  // namespace
}  // namespace vexmora
