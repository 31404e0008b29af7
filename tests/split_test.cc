#include "conversion/jobs/split.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "conversion/format/list_file.h"
#include "conversion/format/records.h"
#include "test_util.h"

namespace vexmora {
namespace {

struct Group {
  std::uint32_t address;
  std::string data;
};

// Record text as the assemble job writes it, with 64-byte records and `eol` line ends.
std::string RecordText(const std::vector<Group>& groups, const std::string& eol = "\r\n") {
  std::string text;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) text += "S70500000000FA" + eol;
    text += "S00600004844521B" + eol;
    for (std::size_t i = 0; i < groups[g].data.size(); i += 64) {
      text += test::DataRecord(groups[g].address + static_cast<std::uint32_t>(i),
                               groups[g].data.substr(i, 64)) + eol;
    }
  }
  return text + "S7054353000064";
}

std::string PartBytes(std::size_t size, int seed) {
  std::string data(size, 0);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + seed * 17 + (i >> 8));
  return data;
}

class SplitTest : public test::TempDirTest {
 protected:
  std::string Out(const std::string& name) const { return Path("Extracted Bin/" + name); }

  // Runs the split and records the sinks' calls in order.
  SplitResult Split(const std::string& flash) {
    events_.clear();
    const ProgressSink progress = [this](int p) { events_.push_back(std::to_string(p)); };
    const MessageSink message = [this](const std::string& m) { events_.push_back(m); };
    return ExtractBinFiles(Path(flash), progress, message);
  }

  std::string ListAfterCreator() const {
    const std::string list = test::ReadFile(Out("fw.lst"));
    const std::string creator = "This file is created by Vexmora\r\n";
    EXPECT_EQ(list.substr(0, creator.size()), creator);
    return list.substr(creator.size());
  }

  std::vector<std::string> events_;
};

const std::vector<Group> kThreeGroups = {
    {0x00100000, PartBytes(200, 1)}, {0x00200000, PartBytes(64, 2)}, {0x00300000, PartBytes(1, 3)}};

TEST_F(SplitTest, ThreeGroupsWhateverTheHeaderHolds) {
  const struct {
    const char* name;
    std::string header;
  } headers[] = {
      {"plain", test::Header()},
      {"ends in CR LF", test::Header().substr(0, 8170) + "\r\n"},
      {"ends in CR", test::Header().substr(0, 8171) + "\r"},
      {"holds 0x1A", "ab\x1A" + test::Header().substr(3)},
      {"holds LF", "a\nb" + test::Header().substr(3)},
  };
  for (const auto& h : headers) {
    SCOPED_TRACE(h.name);
    test::WriteFile(Path("fw.shx"), h.header + RecordText(kThreeGroups));
    const SplitResult result = Split("fw.shx");
    EXPECT_EQ(test::ReadFile(Out("fw0.bin")), h.header);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(test::ReadFile(Out("fw" + std::to_string(i + 1) + ".bin")), kThreeGroups[i].data);
    }
    EXPECT_FALSE(test::Exists(Out("fw4.bin")));
    EXPECT_EQ(ListAfterCreator(),
              "File: 1\r\nAddr: 00100000\r\nFile: 2\r\nAddr: 00200000\r\nFile: 3\r\nAddr: 00300000\r\n");
    ASSERT_EQ(result.parts.size(), 4u);
    EXPECT_EQ(result.parts[1].path, Out("fw1.bin"));
    EXPECT_EQ(result.parts[1].address, "00100000");
    EXPECT_EQ(result.parts[1].size, 200u);
    EXPECT_EQ(result.list_path, Out("fw.lst"));
    EXPECT_EQ(events_.front(), "0");
    EXPECT_EQ(events_[events_.size() - 2], "Completed!");
    EXPECT_EQ(events_.back(), "0");
  }
}

TEST_F(SplitTest, LfAndLoneCrLineEndsSplitAsCrLf) {
  for (const char* eol : {"\n", "\r"}) {
    SCOPED_TRACE(eol[0] == '\n' ? "LF" : "CR");
    test::WriteFile(Path("fw.shx"), test::Header() + RecordText(kThreeGroups, eol));
    Split("fw.shx");
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(test::ReadFile(Out("fw" + std::to_string(i + 1) + ".bin")), kThreeGroups[i].data);
    }
  }
}

TEST_F(SplitTest, NoRecordsGivesAnEmptyPartOne) {
  using Events = std::vector<std::string>;
  const std::pair<std::string, Events> cases[] = {
      {"", {"0", "Completed!", "0"}},
      {"\x1A" "S0\r\nS3090010000000112233\r\n", {"0", "Completed!", "0"}},
      {"junk only\r\n", {"0", "82", "Completed!", "0"}},  // 9 of 11 bytes
  };
  for (const auto& [text, events] : cases) {
    SCOPED_TRACE(text);
    test::WriteFile(Path("fw.shx"), test::Header() + text);
    Split("fw.shx");
    EXPECT_EQ(test::ReadFile(Out("fw1.bin")), "");
    EXPECT_EQ(ListAfterCreator(), "File: 1\r\n");
    EXPECT_EQ(events_, events);
  }
}

TEST_F(SplitTest, LinesOfEveryKind) {
  const std::string text =
      "S3090010000000112233\r\n"      // before any group start: part 1
      "S00600004844521B\r\n"          // opens part 2
      "S00600004844521B\r\n"          // part 2 stays empty, opens part 3
      "\r\n"
      "s3090010000000112233\r\n"      // lower-case s: ignored
      "S1130000AABB\r\nS2140000AABB\r\n"
      "S309abcdef00aabbccdd80\r\n"    // lower case: address kept as is, bytes decoded
      "S30900100004eeff00112\r\n"     // odd length: one more byte from the last three
      "S3050000\r\n"                  // short: no bytes
      "S30900100004EE\r\n";           // 14 characters: no bytes
  test::WriteFile(Path("fw.shx"), test::Header() + text);
  Split("fw.shx");
  EXPECT_EQ(test::ReadFile(Out("fw1.bin")), test::Bytes({0x00, 0x11, 0x22}));
  EXPECT_EQ(test::ReadFile(Out("fw2.bin")), "");
  EXPECT_EQ(test::ReadFile(Out("fw3.bin")),
            test::Bytes({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x11}));
  EXPECT_EQ(ListAfterCreator(), "File: 1\r\nAddr: 00100000\r\nFile: 2\r\nFile: 3\r\nAddr: abcdef00\r\n");
}

// Every file in the folder, by name, with its bytes.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = test::ReadFile(entry.path().string());
  }
  return files;
}

// A split that fails puts nothing in place: the earlier split's parts and list stay
// byte for byte, no temporary is left, and into a new folder nothing is written at all.
TEST_F(SplitTest, BadPairLeavesEveryEarlierFileAsItWas) {
  std::vector<Group> groups = {{0x100, PartBytes(100, 1)}, {0x200, PartBytes(70, 2)}, {0x300, PartBytes(64 * 25, 3)}};
  test::WriteFile(Path("fw.shx"), test::Header() + RecordText(groups));
  Split("fw.shx");
  const std::map<std::string, std::string> earlier = FolderFiles(Path("Extracted Bin"));
  ASSERT_EQ(earlier.size(), 5u);
  groups[2].data = PartBytes(64 * 25, 4);
  groups.push_back({0x400, PartBytes(10, 5)});
  std::string text = RecordText(groups);
  // Break the 20th data record of part 3, after the write points of parts 1 to 3.
  std::size_t at = text.find("S00600004844521B", text.find("S00600004844521B", 1) + 1);
  for (int i = 0; i < 20; ++i) at = text.find("\r\nS3", at + 1);
  text[at + 2 + 12 + 10] = 'x';
  test::WriteFile(Path("fw.shx"), test::Header() + text);

  const int fds = test::OpenFdCount();
  EXPECT_FILE_ERROR(Split("fw.shx"), "'$" + text.substr(at + 2 + 12 + 10, 2) + "' is not a valid integer value");
  EXPECT_EQ(test::OpenFdCount(), fds);
  EXPECT_EQ(FolderFiles(Path("Extracted Bin")), earlier);
  EXPECT_EQ(std::find(events_.begin(), events_.end(), "Completed!"), events_.end());

  SplitOptions options;
  options.output_folder = Path("new");
  EXPECT_FILE_ERROR(ExtractBinFiles(Path("fw.shx"), nullptr, nullptr, options),
                    "'$" + text.substr(at + 2 + 12 + 10, 2) + "' is not a valid integer value");
  EXPECT_TRUE(FolderFiles(Path("new")).empty());
}

// A bad pair fails the split with where it stands, as verify counts: the line from the first
// after the header, the column of the digit from 1; in a short record, in one of 64 bytes
// (which the fast path leaves to the general one), and after a run of them taken in place.
TEST_F(SplitTest, BadPairIsPlacedByLineAndColumn) {
  std::string full = test::DataRecord(0x100, PartBytes(64, 1));
  full[12 + 2 * 10 + 1] = 'x';
  std::string run;
  for (int i = 0; i < 17; ++i) run += test::DataRecord(0x100 + 64 * i, PartBytes(64, 2)) + "\r\n";
  const struct {
    const char* name;
    std::string lines;
    std::uint64_t line, column;
    char found;
  } cases[] = {
      {"second digit of the first pair", "S306000000000G00\r\n", 2, 14, 'G'},
      {"first digit", "S30600000000G000\r\n", 2, 13, 'G'},
      {"a byte that is no character", "S3070000000000\x01" "000\r\n", 2, 15, '\x01'},
      {"in a record of 64 bytes", "S5030000FC\r\n" + full + "\r\n", 3, 34, 'x'},
      {"after a run taken in place", run + full + "\n", 19, 34, 'x'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(Path("fw.shx"), test::Header() + "S00600004844521B\r\n" + c.lines + "S7054353000064");
    test::ExpectBadDigitAt([&] { Split("fw.shx"); }, "", c.line, c.column, c.found);
  }
}

TEST_F(SplitTest, SeventeenRecordsAndOverlongLines) {
  // 17 records: written after the 16th and at the end, all in order.
  const std::vector<Group> seventeen = {{0, PartBytes(17 * 64, 5)}};
  test::WriteFile(Path("fw.shx"), test::Header() + RecordText(seventeen));
  Split("fw.shx");
  EXPECT_EQ(test::ReadFile(Out("fw1.bin")), seventeen[0].data);

  // Lines far beyond the read buffer and the pending capacity stream through.
  for (std::size_t bytes : {std::size_t{20000}, std::size_t{3} << 20}) {
    SCOPED_TRACE(bytes);
    const std::string data = PartBytes(bytes, 9);
    std::string line = "S3FF00001234";
    for (unsigned char c : data) {
      line += "0123456789ABCDEF"[c >> 4];
      line += "0123456789abcdef"[c & 15];
    }
    // The last pair with a character after it is data; the rest is the checksum.
    const std::pair<std::string, std::string> tails[] = {
        {"C5", data}, {"C", data}, {"", data.substr(0, data.size() - 1)}, {"C56", data + "\xC5"}};
    for (const auto& [tail, expected] : tails) {
      SCOPED_TRACE(tail);
      const std::string record = line + tail;
      test::WriteFile(Path("fw.shx"), test::Header() + "S00600004844521B\r\n" + record + "\r\nS3090000000001020304\r\n");
      Split("fw.shx");
      const std::string got = test::ReadFile(Out("fw1.bin"));
      const std::string tail_bytes = test::Bytes({1, 2, 3});
      ASSERT_EQ(got.size(), expected.size() + 3);
      EXPECT_TRUE(got.substr(0, expected.size()) == expected);
      EXPECT_EQ(got.substr(expected.size()), tail_bytes);
      EXPECT_EQ(ListAfterCreator(), "File: 1\r\nAddr: 00001234\r\n");
    }
  }
}

// Records of 64 bytes are taken in runs; every line that is not one exactly as
// written must still be read by the general rules.
TEST_F(SplitTest, FullRecordsAndTheirLookAlikes) {
  const std::string a = PartBytes(64, 1), b = PartBytes(64, 2);
  const std::string rec_b = test::DataRecord(0x140, b);
  auto with = [&](std::size_t pos, char c) {
    std::string line = rec_b;
    line[pos] = c;
    return line;
  };
  std::string lower = rec_b;
  for (std::size_t i = 2; i < lower.size(); ++i) {
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
  }
  const char checksum = static_cast<char>(std::stoi(rec_b.substr(140, 2), nullptr, 16));
  const struct {
    const char* name;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"crlf", rec_b + "\r\n", b},
      {"lf", rec_b + "\n", b},
      {"lone cr", rec_b + "\r", b},
      {"lower case", lower + "\r\n", b},
      {"bad count", with(3, 'z') + "\r\n", b},
      {"bad address", with(11, 'z') + "\r\n", b},
      {"bad checksum", with(141, 'z') + "\r\n", b},
      {"cr in data", with(100, '\r') + "\r\n", b.substr(0, 43)},
      {"lf in address", with(6, '\n') + "\r\n", ""},
      {"eot after it", rec_b + "\x1A", b},
      {"longer by one", rec_b + "7\r\n", b + checksum},
      {"short by one", rec_b.substr(0, 141) + "\r\n", b},
      {"short by two", rec_b.substr(0, 140) + "\r\n", b.substr(0, 63)},
      {"S1 record", with(1, '1') + "\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tail = c.text.back() == '\x1A' ? "" : test::DataRecord(0x180, a) + "\r\n";
    test::WriteFile(Path("fw.shx"), test::Header() + "S00600004844521B\r\n" +
                                        test::DataRecord(0x100, a) + "\r\n" + c.text + tail);
    Split("fw.shx");
    EXPECT_TRUE(test::ReadFile(Out("fw1.bin")) == a + c.bytes + (tail.empty() ? "" : a));
  }
  // The 18th record of 64 bytes names its bad pair, after a run of 17 was taken.
  const std::map<std::string, std::string> earlier = FolderFiles(Path("Extracted Bin"));
  std::string text = "S00600004844521B\r\n";
  for (int i = 0; i < 17; ++i) text += test::DataRecord(0x100 + 64 * i, a) + "\r\n";
  text += with(77, 'x') + "\r\n";
  test::WriteFile(Path("fw.shx"), test::Header() + text);
  EXPECT_FILE_ERROR(Split("fw.shx"), "'$" + rec_b.substr(76, 1) + "x' is not a valid integer value");
  EXPECT_EQ(FolderFiles(Path("Extracted Bin")), earlier);
}

TEST_F(SplitTest, ShortOrMissingFlashFileLeavesEarlierOutputs) {
  std::filesystem::create_directories(Path("Extracted Bin"));
  test::WriteFile(Out("fw0.bin"), "old header");
  test::WriteFile(Out("fw.lst"), "old list");
  test::WriteFile(Path("fw.shx"), test::Header().substr(0, 8171));
  EXPECT_FILE_ERROR(Split("fw.shx"), "Read beyond end of file");
  EXPECT_FILE_ERROR(Split("none.shx"), "File not found");
  EXPECT_FILE_ERROR(Split("no/such/fw.shx"), "Invalid filename");
  EXPECT_EQ(test::ReadFile(Out("fw0.bin")), "old header");
  EXPECT_EQ(test::ReadFile(Out("fw.lst")), "old list");
}

TEST_F(SplitTest, ProgressCountsLineContent) {
  // 4 lines of 20 characters and CR LF: 88 bytes of text.
  const std::string line = "S3090010000000112233";
  test::WriteFile(Path("fw.shx"), test::Header() + line + "\r\n" + line + "\r\n" + line + "\r\n" + line + "\r\n");
  Split("fw.shx");
  // 20/88 = 22.7, 40/88 = 45.5, 60/88 = 68.2, 80/88 = 90.9
  EXPECT_EQ(events_, (std::vector<std::string>{"0", "23", "45", "68", "91", "Completed!", "0"}));
}

// A split never writes a part file that another list in its folder names, and refuses
// before it writes anything; the check is exact about how many parts the split has.
TEST_F(SplitTest, NoPartOfAnotherListIsOverwritten) {
  const auto groups = [](int count, int seed) {
    std::vector<Group> g;
    for (int i = 0; i < count; ++i) g.push_back({0x1000u * static_cast<unsigned>(i), PartBytes(10, seed + i)});
    return RecordText(g);
  };
  const struct {
    const char* name;
    std::vector<std::pair<std::string, int>> earlier;  // flash files split before, and their parts
    std::string flash;
    int parts;
    std::string refusal;  // empty when the split goes ahead
  } cases[] = {
      {"fw1 after fw of 12 parts", {{"fw", 12}}, "fw1", 3, "'fw10.bin' is a part of fw.lst"},
      {"fw1 after fw of 9 parts", {{"fw", 9}}, "fw1", 3, ""},
      {"fw of 10 parts after fw1", {{"fw1", 3}}, "fw", 10, "'fw10.bin' is a part of fw1.lst"},
      {"fw of 9 parts after fw1", {{"fw1", 3}}, "fw", 9, ""},
      {"fw of 12 parts after fw1 and fw11", {{"fw11", 1}, {"fw1", 1}}, "fw", 12,
       "'fw10.bin' is a part of fw1.lst"},
      {"the same flash file again", {{"fw", 12}}, "fw", 12, ""},
      {"near names", {{"fwa", 12}, {"fw_1", 12}, {"fw01", 12}}, "fw", 12, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    std::filesystem::create_directories(dir_);
    for (const auto& [name, parts] : c.earlier) {
      test::WriteFile(Path(name + ".shx"), test::Header() + groups(parts, 1));
      ExtractBinFiles(Path(name + ".shx"), nullptr, nullptr);
    }
    test::WriteFile(Path(c.flash + ".shx"), test::Header() + groups(c.parts, 7));
    const auto before = FolderFiles(Path("Extracted Bin"));
    if (c.refusal.empty()) {
      const SplitResult result = Split(c.flash + ".shx");
      EXPECT_EQ(result.parts.size(), static_cast<std::size_t>(c.parts) + 1);
      EXPECT_EQ(events_[events_.size() - 2], "Completed!");
    } else {
      EXPECT_FILE_ERROR(Split(c.flash + ".shx"), c.refusal);
      EXPECT_TRUE(events_.empty());
      EXPECT_TRUE(FolderFiles(Path("Extracted Bin")) == before) << "a file changed";
    }
  }
  // A list that names part 12 alone: only a split of fw1 that reaches its part 2 collides.
  for (int parts : {1, 2}) {
    SCOPED_TRACE(parts);
    TearDown();
    std::filesystem::create_directories(Path("Extracted Bin"));
    WriteListFile(Out("fw.lst"), {"File: 12", "Addr: 00000000"});
    test::WriteFile(Path("fw1.shx"), test::Header() + groups(parts, 1));
    if (parts == 1) {
      EXPECT_EQ(ExtractBinFiles(Path("fw1.shx"), nullptr, nullptr).parts.size(), 2u);
    } else {
      EXPECT_FILE_ERROR(ExtractBinFiles(Path("fw1.shx"), nullptr, nullptr),
                        "'fw12.bin' is a part of fw.lst");
    }
  }
  // Parts 0 and 1 are written whatever the flash file holds, so naming either is a collision.
  for (const char* named : {"10", "11"}) {
    SCOPED_TRACE(named);
    TearDown();
    std::filesystem::create_directories(Path("Extracted Bin"));
    WriteListFile(Out("fw.lst"), {std::string("File: ") + named, "Addr: 00000000"});
    test::WriteFile(Out(std::string("fw") + named + ".bin"), "theirs");
    test::WriteFile(Path("fw1.shx"), test::Header() + groups(1, 1));
    EXPECT_FILE_ERROR(ExtractBinFiles(Path("fw1.shx"), nullptr, nullptr),
                      std::string("'fw") + named + ".bin' is a part of fw.lst");
    EXPECT_EQ(test::ReadFile(Out(std::string("fw") + named + ".bin")), "theirs");
  }
  // A file that is not a list names nothing.
  TearDown();
  std::filesystem::create_directories(Path("Extracted Bin"));
  test::WriteFile(Out("fw1.lst"), "File: 0\r\n");
  test::WriteFile(Path("fw.shx"), test::Header() + groups(12, 1));
  EXPECT_EQ(ExtractBinFiles(Path("fw.shx"), nullptr, nullptr).parts.size(), 13u);
}

TEST_F(SplitTest, OutputFolderOption) {
  test::WriteFile(Path("fw.shx"), test::Header() + RecordText(kThreeGroups));
  SplitOptions options;
  options.output_folder = Path("out");
  const SplitResult result = ExtractBinFiles(Path("fw.shx"), nullptr, nullptr, options);
  EXPECT_EQ(result.list_path, Path("out/fw.lst"));
  EXPECT_EQ(test::ReadFile(Path("out/fw3.bin")), kThreeGroups[2].data);
  EXPECT_FALSE(test::Exists(Path("Extracted Bin")));
}

// With --strict the same file is refused before anything is touched: the earlier
// split's parts and list stay as they were.
TEST_F(SplitTest, StrictStopsBeforeABadPair) {
  const std::vector<Group> groups = {{0x100, PartBytes(100, 1)}, {0x300, PartBytes(64 * 25, 3)}};
  test::WriteFile(Path("fw.shx"), test::Header() + RecordText(groups));
  Split("fw.shx");
  const std::map<std::string, std::string> earlier = FolderFiles(Path("Extracted Bin"));
  std::string text = RecordText(groups);
  text[text.rfind("\r\nS3") + 2 + 12 + 10] = 'Z';
  test::WriteFile(Path("fw.shx"), test::Header() + text);
  SplitOptions options;
  options.strict = true;
  const SplitResult result = ExtractBinFiles(Path("fw.shx"), nullptr, nullptr, options);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(result.summary.records_not_hex.lines, 1u);
  EXPECT_EQ(FolderFiles(Path("Extracted Bin")), earlier);
}

}  // namespace
}  // namespace vexmora
