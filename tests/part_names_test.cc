#include "conversion/format/part_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>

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

// A name alone: the folder is made by the job that writes into it, under its lock.
TEST_F(PartNamesTest, OutputBaseNamesTheFolderBesideTheFile) {
  const std::string flash = Path("fw1.shx");
  EXPECT_EQ(OutputBase(flash, ".shx", "Extracted Bin"), Path("Extracted Bin/fw1"));
  EXPECT_EQ(PartsBaseIn(Path("out"), flash, ".shx"), Path("out/fw1"));
  EXPECT_FALSE(std::filesystem::exists(Path("Extracted Bin")));
  EXPECT_EQ(OutputBase(Path("x/parts.lst"), ".lst", ""), Path("x/parts"));
}


// theirs + number + ".bin" is ours + k + ".bin" for one k at most, as a split writes k.
TEST(PartNamesInCommon, OurPartEachOfTheirNumbersNames) {
  const struct {
    const char* ours;
    const char* theirs;
    const char* number;
    std::optional<std::uint64_t> ours_named;
  } cases[] = {
      {"fw1", "fw", "10", 0},
      {"fw1", "fw", "12", 2},
      {"fw1", "fw", "1234", 234},
      {"fw1", "fw", "1", std::nullopt},
      {"fw1", "fw", "22", std::nullopt},
      {"fw1", "fw", "102", std::nullopt},  // fw02.bin: a split writes no leading zero
      {"fw", "fw1", "0", 10},
      {"fw", "fw1", "2", 12},
      {"fw", "fw12", "05", 1205},
      {"fw", "fw0", "1", std::nullopt},
      {"fw", "fw1", "99999999999999999", 199999999999999999},
      {"fw", "fw1", "999999999999999999", std::nullopt},  // past the 18 digits a split counts to
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ours) + " " + c.theirs + " " + c.number);
    const auto common = PartNamesInCommon::Between(c.ours, c.theirs);
    ASSERT_TRUE(common);
    EXPECT_EQ(common->OurPartNamed(c.number), c.ours_named);
  }
  // Only a base that is the other followed by digits names any of its parts.
  for (const char* theirs : {"fw", "fwa", "fw_1", "gw1", "f"}) {
    SCOPED_TRACE(theirs);
    EXPECT_FALSE(PartNamesInCommon::Between("fw", theirs));
  }
}

TEST(IsWrittenPartFile, NumbersAsASplitWritesThem) {
  for (const char* name : {"fw0.bin", "fw1.bin", "fw120.bin"}) EXPECT_TRUE(IsWrittenPartFile(name, "fw")) << name;
  for (const char* name : {"fw.bin", "fw01.bin", "fw1.lst", "gw1.bin", "fwx.bin", "fw1x.bin"}) {
    EXPECT_FALSE(IsWrittenPartFile(name, "fw")) << name;
  }
}

}  // namespace
}  // namespace vexmora
