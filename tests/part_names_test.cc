#include "conversion/format/part_names.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace vexmora {
namespace {

class PartNamesTest : public test::TempDirTest {};

TEST_F(PartNamesTest, CutExtensionFileNameOnly) {
  const struct {
    const char* path;
    const char* ext;
    const char* cut;
  } cases[] = {
      {"/d/fw.shx", ".shx", "/d/fw"},
      {"/d/fw.shx.old", ".shx", "/d/fw"},
      {"/d/FW.SHX", ".shx", "/d/FW.SHX"},
      {"/d/PARTS.LST", ".lst", "/d/PARTS.LST"},
      {"/d/parts.txt", ".lst", "/d/parts.txt"},
      {"/data/v2.lst.d/fw.lst", ".lst", "/data/v2.lst.d/fw"},
      {"/data/v2.lst.d/fw", ".lst", "/data/v2.lst.d/fw"},
      {"fw.lst", ".lst", "fw"},
      {"a:b.lst", ".lst", "a:b"},
      // Cut at the last one, so every split's own list gives back its own base.
      {"/d/fw.lst.lst", ".lst", "/d/fw.lst"},
      {"/d/fw.shx.shx", ".shx", "/d/fw.shx"},
      {"/d/fw.lst.old.lst", ".lst", "/d/fw.lst.old"},
      {"/d/fw.lst.old", ".lst", "/d/fw"},
      {"/d/fw.lst.LST", ".lst", "/d/fw"},
      {"/d/fw", ".lst", "/d/fw"},
      {"/d/.lst", ".lst", "/d/"},
      {".lst", ".lst", ""},
      {"/a.lst/b.lst.d/fw", ".lst", "/a.lst/b.lst.d/fw"},
      {"/a.lst/b.lst.d/fw.lst.lst", ".lst", "/a.lst/b.lst.d/fw.lst"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CutExtension(c.path, c.ext), c.cut);
  }
}

TEST_F(PartNamesTest, PartsGoIntoTheFolderBesideTheFile) {
  const std::string flash = Path("fw1.shx");
  EXPECT_EQ(PartsBaseIn(FolderBeside(flash, "Extracted Bin"), flash, ".shx"), Path("Extracted Bin/fw1"));
  EXPECT_EQ(CutExtension(Path("x/parts.lst"), ".lst"), Path("x/parts"));
}

}  // namespace
}  // namespace vexmora
