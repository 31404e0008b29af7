#include "conversion/format/list_file.h"

#include <gtest/gtest.h>

#include "conversion/format/part_names.h"
#include "conversion/io/paths.h"
#include "conversion/jobs/split.h"
#include "test_util.h"

namespace vexmora {
namespace {

// The cut takes the last match of the extension within the file name, respects case and drops
// whatever follows the match. In /d/fw.lst.LST that match is the one after fw, so /d/fw remains.
// Folder names such as v2.lst.d are not searched, and a path without a match comes back unchanged.
TEST(CutExtension, FileNameOnly) {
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

class ListFileTest : public test::TempDirTest {};

TEST_F(ListFileTest, PartsGoIntoTheFolderBesideTheFile) {
  const std::string flash = Path("fw1.shx");
  EXPECT_EQ(PartsBaseIn(FolderBeside(flash, "Extracted Bin"), flash, ".shx"), Path("Extracted Bin/fw1"));
  EXPECT_EQ(CutExtension(Path("x/parts.lst"), ".lst"), Path("x/parts"));
}

TEST_F(ListFileTest, WriteThenRead) {
  WriteListFile(Path("a.lst"), {"File: 1", "Addr: 00100000", "File: 2", "File: 3", "Addr: 01fc"});
  EXPECT_EQ(test::ReadFile(Path("a.lst")),
            "This file is created by Vexmora\r\nFile: 1\r\nAddr: 00100000\r\nFile: 2\r\n"
            "File: 3\r\nAddr: 01fc\r\n");
  const auto entries = ReadListFile(Path("a.lst"));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].Number, "1");
  EXPECT_EQ((*entries)[0].Address, "00100000");
  // File: 2 has no address line of its own, so its address stays empty instead of taking over the
  // one from File: 1.
  EXPECT_EQ((*entries)[1].Address, "");
  EXPECT_EQ((*entries)[2].Address, "01fc");
  for (const auto& e : *entries) EXPECT_EQ(e.EntryAddress, "00000000");
  // Nothing but the list itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(ListFileTest, ReaderTakesLinesVerbatimAndSkipsTheRest) {
  test::WriteFile(Path("b.lst"),
                  "Addr: 99\r\n"  // never read: the first line is the creator line
                  "Addr: 11\r\nFile: \r\nAddr: 1a0 \r\nAddr: 2B\r\n file: 3\r\nfile: 4\r\n"
                  " File: 5\r\nFile: 7\nAddr: 70\rX File: 8\r\n\r\nFile: ../x");
  // The title anywhere in the first line is enough.
  test::WriteFile(Path("c.lst"), "xxVexmoraxx\r\n" + test::ReadFile(Path("b.lst")));
  EXPECT_FALSE(ReadListFile(Path("b.lst")));
  const auto entries = ReadListFile(Path("c.lst"));
  ASSERT_TRUE(entries);
  // Addr: 99 and Addr: 11 come before the first File line and so belong to no entry. An indented,
  // lower-case or prefixed File starts none either, which leaves the empty number, 7 and ../x. A
  // lone LF or CR ends a line just as CRLF does.
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].Number, "");
  EXPECT_EQ((*entries)[0].Address, "2B");  // the later address line wins
  EXPECT_EQ((*entries)[1].Number, "7");
  EXPECT_EQ((*entries)[1].Address, "70");
  EXPECT_EQ((*entries)[2].Number, "../x");
}

TEST_F(ListFileTest, Rejections) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"other creator", "This file is created by someone\r\nFile: 1\r\n"},
      {"wrong case", "this file is created by vexmora\r\n"},
      {"title after the first line", "\r\nVexmora\r\n"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    test::WriteFile(Path("r.lst"), bytes);
    EXPECT_FALSE(ReadListFile(Path("r.lst")));
  }
  // The title alone, with no line end, is a valid list without parts, which is different from no
  // list at all.
  test::WriteFile(Path("t.lst"), "Vexmora");
  ASSERT_TRUE(ReadListFile(Path("t.lst")));
  EXPECT_TRUE(ReadListFile(Path("t.lst"))->empty());
  EXPECT_FILE_ERROR(ReadListFile(Path("missing.lst")), "File not found");
}

// The reader keeps no line whole: the first line is searched piece by piece, and a
// part line longer than any file name refuses the list.
TEST_F(ListFileTest, LongLines) {
  constexpr std::size_t kPiece = 64 * 1024;  // the reader's buffer
  const std::string title = "Vexmora";
  const std::string part = "\r\nFile: 1\r\n";
  // With the prefix in front, this name makes a line of exactly kMaxPartLine characters, so one
  // more digit passes the limit.
  const std::string limit_name(kMaxPartLine - kPartLinePrefix.size(), '7');
  const struct {
    const char* name;
    std::string text;
    bool taken;
    // Number of the line that was too long, counted from 1; 0 stands both for a list that was
    // taken and for one refused for lack of the title. In the case with a 20 MiB part line, LF, CR
    // and CRLF each end one line, so the long line is the fourth.
    std::uint64_t long_line;
  } cases[] = {
      {"title across the first piece's end", std::string(kPiece - 3, 'x') + title + part, true, 0},
      {"title ending the first piece", std::string(kPiece - title.size(), 'x') + title + part, true, 0},
      {"title after 20 MiB", std::string(20 << 20, 'x') + title + "y" + part, true, 0},
      {"no title in 20 MiB", std::string(20 << 20, 'x') + title.substr(1) + part, false, 0},
      {"part line at the limit", title + "\r\nFile: " + limit_name + "\r\n", true, 0},
      {"part line one past it", title + "\r\nFile: " + limit_name + "7\r\n", false, 2},
      {"part line of 20 MiB", title + "\nAddr: 0\rFile: 1\r\nFile: " + std::string(20 << 20, '1'),
       false, 4},
      {"address line past it", title + part + "Addr: " + limit_name + "0\r\n", false, 3},
      {"other lines of any length", title + "\r\n" + std::string(20 << 20, 'F') + part + "Addr: " +
                                       limit_name + "0\r\n",
       false, 4},
      {"address line with no entry", title + "\r\nAddr: " + limit_name + "0" + part, true, 0},
  };
  // Address lines share the limit, but only once there is an entry to hold them: the last case has
  // its long address before File: 1 and is still taken.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(Path("l.lst"), c.text);
    const ListReading list = ReadList(Path("l.lst"));
    EXPECT_EQ(list.entries.has_value(), c.taken);
    EXPECT_EQ(list.long_line, c.long_line);
    EXPECT_EQ(ReadListFile(Path("l.lst")).has_value(), c.taken);
  }
  // The title now starts five bytes into the second piece. A name at the limit must come back
  // whole, and the address after it must be read though no line end follows.
  test::WriteFile(Path("l.lst"), std::string(kPiece + 5, 'x') + title + "\r\nFile: 1\r\nFile: " +
                                     limit_name + "\r\nAddr: 00100000");
  const auto entries = ReadListFile(Path("l.lst"));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].Number, "1");
  EXPECT_EQ((*entries)[1].Number, limit_name);
  EXPECT_EQ((*entries)[1].Address, "00100000");
  std::filesystem::remove(Path("l.lst"));
}

// The one reading of a list for the jobs that read its parts: each part's file is the base
// and the number as written; a number must be digits; a file that is no list is no error.
TEST_F(ListFileTest, PartListNamesEachPartsFileByItsNumberAsWritten) {
  const struct {
    const char* number;
    const char* file;  // empty: refused
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"1", "fw1.bin", 1u},
      {"0000000001", "fw0000000001.bin", 1u},
      {"4294967295", "fw4294967295.bin", 4294967295u},
      {"4294967296", "fw4294967296.bin", std::nullopt},
      {"", "", std::nullopt},
      {"1x", "", std::nullopt},
      {"../1", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    WriteListFile(Path("fw.lst"), {std::string("File: ") + c.number});
    if (*c.file == 0) {
      EXPECT_FILE_ERROR_AT(ReadPartList(Path("fw.lst")), "'" + std::string(c.number) + "' is not a valid integer value",
                           Path("fw.lst"));
      continue;
    }
    const std::optional<PartList> list = ReadPartList(Path("fw.lst"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->HeaderPath(), Path("fw0.bin"));
    EXPECT_EQ(list->PartPath(list->entries[0]), Path(c.file));
    EXPECT_EQ(PartNumberValue(list->entries[0].Number), c.value);
  }
  test::WriteFile(Path("fw.lst"), "not a list\r\nFile: 1\r\n");
  EXPECT_FALSE(ReadPartList(Path("fw.lst")));
}

// The split's collision check takes a list as the assemble would: a list with a part
// line too long names none of our parts, a long first line with the title still counts.
TEST_F(ListFileTest, SplitBesideListsWithLongLines) {
  const std::string long_part = "File: " + std::string(20 << 20, '1') + "\r\n";
  // The names meet because base and number are simply joined: fw1.shx gives the base fw1, whose
  // part 0 is fw10.bin, and part 10 of fw.lst has that same name.
  const struct {
    const char* name;
    std::string list;
    const char* failure;  // empty: the split runs
  } cases[] = {
      {"names fw10.bin", "Vexmora\r\nFile: 10\r\n", "'fw10.bin' is a part of fw.lst"},
      {"first line of 20 MiB", std::string(20 << 20, 'x') + "Vexmora\r\nFile: 10\r\n",
       "'fw10.bin' is a part of fw.lst"},
      {"a part line too long", "Vexmora\r\nFile: 10\r\n" + long_part, ""},
  };
  test::WriteFile(Path("fw1.shx"), test::FlashFile({{0, "abc"}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh folder, so parts written by one split cannot affect the next.
    std::filesystem::remove_all(Path("Extracted Bin"));
    std::filesystem::create_directory(Path("Extracted Bin"));
    test::WriteFile(Path("Extracted Bin/fw.lst"), c.list);
    if (*c.failure) {
      EXPECT_FILE_ERROR(ExtractBinFiles(Path("fw1.shx"), nullptr, nullptr), c.failure);
    } else {
      EXPECT_TRUE(ExtractBinFiles(Path("fw1.shx"), nullptr, nullptr).written);
      EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw11.bin")), "abc");
    }
  }
  std::filesystem::remove_all(Path("Extracted Bin"));
}

}  // namespace
}  // namespace vexmora
