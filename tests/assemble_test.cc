/*
 * Runs CreateShxFile over small lists and part files in a temporary folder and compares the flash
 * file it writes with records spelled out by hand or built by the test helpers. A test writes
 * parts and a list, assembles, then looks at the output, the returned result and the recorded
 * events. p0.bin, written before each test, is the header that opens the output of p.lst; the
 * groups and a closing checksum record follow it. Failure tests put an earlier output in place
 * first, so that touching it too soon shows. Later tests take files through ExtractBinFiles and
 * back.
 */
#include "conversion/jobs/assemble.h"

#include <gtest/gtest.h>

#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/jobs/split.h"
#include "test_util.h"

namespace vexmora {
namespace {

// Both ends are included, so Range(0, 63) is 64 bytes, one full record. The counter is an int
// because a char could not pass 255 and the loop up to 0xFF would never end.
std::string Range(int from, int to) {
  std::string bytes;
  for (int b = from; b <= to; ++b) bytes += static_cast<char>(b);
  return bytes;
}

class AssembleTest : public test::TempDirTest {
 protected:
  // The header is two bytes whose sum is 0xFF, which is what the closing checksum starts from in
  // the tests that keep this p0.bin.
  void SetUp() override {
    TempDirTest::SetUp();
    test::WriteFile(Path("p0.bin"), test::Bytes({0x00, 0xFF}));
  }

  void List(const std::string& lines) {
    test::WriteFile(Path("p.lst"), "This file is created by Vexmora\r\n" + lines);
  }

  // Progress values and messages go into one vector as text, so a test can check their order
  // against each other. Clearing it first lets a test assemble several times and still see the
  // events of the last run alone.
  AssembleResult Assemble(const std::string& list = "p.lst") {
    events_.clear();
    const ProgressSink progress = [this](int p) { events_.push_back(std::to_string(p)); };
    const MessageSink message = [this](const std::string& m) { events_.push_back(m); };
    return CreateShxFile(Path(list), progress, message);
  }

  // `lines` as the list, assembled with --strict over an earlier output.
  AssembleResult AssembleStrictOverEarlierOutput(const std::string& lines) {
    // The placeholder in p.shx tells the two outcomes apart: it survives when strict mode refuses
    // to write and is replaced when the list has nothing to report. Both sinks are null here,
    // which the job accepts.
    List(lines);
    test::WriteFile(Path("p.shx"), "earlier output");
    AssembleOptions strict;
    strict.strict = true;
    return CreateShxFile(Path("p.lst"), nullptr, nullptr, strict);
  }

  std::vector<std::string> events_;
};

TEST_F(AssembleTest, WorkedExample) {
  test::WriteFile(Path("p1.bin"), test::Bytes({1, 2, 3}));
  // The data record's count 08 is 4 address bytes, 3 data bytes and 1 checksum byte. Its checksum
  // is the complement of the low byte of 08+10+01+02+03 = 1E, so E1. The closing record holds
  // 088F, the low 16 bits of the sum of the bytes before it: 255 for the header, 878 for the group
  // start line and 1058 for the data line make 2191.
  List("File: 1\r\nAddr: 00100000\r\n");
  const AssembleResult result = Assemble();
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.output_path, Path("p.shx"));
  EXPECT_EQ(test::ReadFile(Path("p.shx")), test::Bytes({0x00, 0xFF}) +
                                               "S00600004844521B\r\nS30800100000010203E1\r\n"
                                               "S7054353088FCD");
  // The run ends by setting progress back to 0 after the message, so the message is the last event
  // but one.
  EXPECT_EQ(events_.back(), "0");
  EXPECT_EQ(events_[events_.size() - 2], "Completed!");

  // 65 bytes give one full record and one of a single byte, 64 further on: 1A0 + 40 = 1E0. The
  // listed address 1a0 comes out as eight upper-case digits. The group end record stands between
  // the two groups, while the last group is followed directly by the closing record.
  test::WriteFile(Path("p2.bin"), Range(0x00, 0x40));
  List("File: 1\r\nAddr: 00100000\r\nFile: 2\r\nAddr: 1a0\r\n");
  Assemble();
  EXPECT_EQ(test::ReadFile(Path("p.shx")),
            test::Bytes({0x00, 0xFF}) + "S00600004844521B\r\nS30800100000010203E1\r\n" +
                "S70500000000FA\r\nS00600004844521B\r\n" + test::DataRecord(0x1A0, Range(0, 0x3F)) +
                "\r\nS306000001E040D8\r\nS7054353306F" + RecordChecksum("054353306F"));
  // Checks the helper that built the expected output: the count is 4 + 64 + 1 = 69, or 45 in hex.
  EXPECT_EQ(test::DataRecord(0x1A0, Range(0, 0x3F)).substr(0, 12), "S345000001A0");
}

// Each row gives one part, its address and the data records expected between the group start and
// the closing record. The 65th byte of the second row lands at 10 + 40 = 50. Addresses are 32 bits
// wide, so the record after FFFFFFC0 is at 00000000.
TEST_F(AssembleTest, RecordLayout) {
  const struct {
    const char* name;
    std::string address;
    std::string data;
    std::vector<std::string> records;
  } cases[] = {
      {"64 bytes", "10", Range(0, 63), {test::DataRecord(0x10, Range(0, 63))}},
      {"65 bytes", "10", Range(0, 64), {test::DataRecord(0x10, Range(0, 63)), "S306000000504069"}},
      {"address 0 wraps from FFFFFFC0", "00000000", Range(1, 1), {"S3060000000001F8"}},
      {"wrap at the top", "FFFFFFC0", Range(0, 127) ,
       {test::DataRecord(0xFFFFFFC0, Range(0, 63)), test::DataRecord(0, Range(64, 127))}},
      {"leading zeros are free", "000000000001", Range(9, 9), {test::DataRecord(1, Range(9, 9))}},
      {"empty part with an address", "100", "", {}},
      {"empty part without an address", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(Path("p1.bin"), c.data);
    // An empty address leaves the whole Addr line out of the list. That is accepted for a part
    // with no bytes, where no record needs an address.
    List("File: 1\r\n" + (c.address.empty() ? std::string() : "Addr: " + c.address + "\r\n"));
    Assemble();
    std::string expected = test::Bytes({0x00, 0xFF}) + "S00600004844521B\r\n";
    for (const auto& r : c.records) expected += r + "\r\n";
    // The closing sum covers the header and the line ends as well as the records. Reading through
    // unsigned char matters for the header's 0xFF, which must add 255 and not -1.
    std::uint32_t sum = 0;
    for (unsigned char ch : expected) sum += ch;
    EXPECT_EQ(test::ReadFile(Path("p.shx")), expected + FormChecksumRecord(sum));
  }
}

// The list order decides the output order: 70, 50, 71 is neither sorted by number nor by address,
// and part 7 appears twice because an entry may name the same file again.
TEST_F(AssembleTest, EntriesInListOrderAndNoEntries) {
  test::WriteFile(Path("p5.bin"), "\x05");
  test::WriteFile(Path("p7.bin"), "\x07");
  List("File: 7\r\nAddr: 70\r\nFile: 5\r\nAddr: 50\r\nFile: 7\r\nAddr: 71\r\n");
  Assemble();
  const std::string out = test::ReadFile(Path("p.shx"));
  const std::string g = "S00600004844521B\r\n", e = "S70500000000FA\r\n";
  // The last 14 characters are the closing record, which has no line end: type 2, count 2, address
  // 8, checksum 2. Cutting them off leaves the groups to compare.
  EXPECT_EQ(out.substr(0, out.size() - 14),
            test::Bytes({0x00, 0xFF}) + g + test::DataRecord(0x70, "\x07") + "\r\n" + e + g +
                test::DataRecord(0x50, "\x05") + "\r\n" + e + g + test::DataRecord(0x71, "\x07") + "\r\n");

  // A list with a signature and no entries is still assembled. The output is the header and the
  // closing record, with no group start, and no progress is reported before the message.
  List("");
  Assemble();
  EXPECT_EQ(test::ReadFile(Path("p.shx")), test::Bytes({0x00, 0xFF}) + FormChecksumRecord(0xFF));
  EXPECT_EQ(events_, (std::vector<std::string>{"Completed!", "0"}));
}

TEST_F(AssembleTest, ProgressOverHeaderAndData) {
  test::WriteFile(Path("p0.bin"), std::string(8172, 'h'));
  test::WriteFile(Path("p1.bin"), std::string(100000, 'd'));
  List("File: 1\r\nAddr: 0\r\n");
  Assemble();
  // Stops here if events are missing, since size() - 3 on a smaller vector would wrap round to a
  // huge index.
  ASSERT_GE(events_.size(), 3u);
  EXPECT_EQ(events_[0], "0");
  EXPECT_EQ(events_[events_.size() - 3], "92");
  EXPECT_EQ(events_.size(), 93u + 2u);  // 0 to 92 once each, then the message and 0
}

// Rows are a list and the message it must fail with. An address is quoted with a leading $ and a
// part number without one, both exactly as they stand in the list, spaces included. The row with
// 5000 digits is short enough for a part line and fails on the file name instead; the two longest
// rows fail on the line length before their content matters.
TEST_F(AssembleTest, FailuresLeaveTheEarlierOutputAlone) {
  test::WriteFile(Path("p1.bin"), "abc");
  const struct {
    const char* name;
    std::string list;
    std::string message;
  } cases[] = {
      {"address not hex", "File: 1\r\nAddr: 12G4\r\n", "'$12G4' is not a valid integer value"},
      {"address too long", "File: 1\r\nAddr: 123456789\r\n", "'$123456789' is not a valid integer value"},
      {"address with a space", "File: 1\r\nAddr: 10 \r\n", "'$10 ' is not a valid integer value"},
      {"no address, bytes in the part", "File: 1\r\n", "'$' is not a valid integer value"},
      {"second entry bad", "File: 1\r\nAddr: 0\r\nFile: 1\r\nAddr: x\r\n", "'$x' is not a valid integer value"},
      {"number with a path", "File: 1\r\nFile: ../x\r\n", "'../x' is not a valid integer value"},
      {"empty number", "File: \r\n", "'' is not a valid integer value"},
      {"signed number", "File: +1\r\n", "'+1' is not a valid integer value"},
      {"spaced number", "File:  1\r\n", "' 1' is not a valid integer value"},
      {"missing part", "File: 1\r\nAddr: 0\r\nFile: 2\r\nAddr: 0\r\n", "File not found"},
      {"name too long", "File: " + std::string(5000, '1') + "\r\n", "Invalid filename"},
      {"part line too long", "File: 1\r\nFile: " + std::string(40000, '1') + "\r\n",
       "line 3 is longer than a part line can be (32,768 characters)"},
      {"address line of 20 MiB", "File: 1\r\nAddr: " + std::string(20 << 20, '0') + "1\r\n",
       "line 3 is longer than a part line can be (32,768 characters)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each row, so that one row damaging the output cannot hide behind the next.
    test::WriteFile(Path("p.shx"), "earlier output");
    List(c.list);
    // Counted before the call, so that a file left open when the error is thrown shows as a higher
    // number afterwards.
    const int fds = test::OpenFdCount();
    EXPECT_FILE_ERROR(Assemble(), c.message);
    EXPECT_EQ(test::OpenFdCount(), fds);
    EXPECT_EQ(test::ReadFile(Path("p.shx")), "earlier output");
    // The four files are p0.bin, p1.bin, p.lst and p.shx. A temporary left behind by the failed
    // run would be a fifth.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 4);  // no temporary left
  }
  EXPECT_FILE_ERROR(Assemble("missing.lst"), "File not found");
  // The header file is needed just like the parts: without p0.bin the run fails with the same
  // message as for a missing part.
  std::filesystem::remove(Path("p0.bin"));
  List("File: 1\r\nAddr: 0\r\n");
  EXPECT_FILE_ERROR(Assemble(), "File not found");
}

// The run reads each part as far as the size pass measured it: a part that changes
// in between fails the run, the earlier output kept.
TEST_F(AssembleTest, PartThatChangesWhileTheRunReadsIt) {
  // The larger rows put the change at the end of a whole 1 MiB block and beyond it, the small ones
  // inside the first block. The row measured at 0 bytes shows that an empty part is looked at
  // again too.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const struct {
    const char* name;
    std::size_t size;  // of part 2 when measured
    std::size_t size_when_read;
  } cases[] = {
      {"shorter", 200, 150},
      {"emptied", 200, 0},
      {"longer by a byte", 200, 201},
      {"a whole block, longer by a byte", kBlock, kBlock + 1},
      {"a block and more, shorter", kBlock + 100, kBlock + 10},
      {"empty, then written", 0, 10},
  };
  test::WriteFile(Path("p1.bin"), "abc");
  List("File: 1\r\nAddr: 0\r\nFile: 2\r\nAddr: 100\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(Path("p2.bin"), std::string(c.size, 'x'));
    test::WriteFile(Path("p.shx"), "earlier output");
    // The first progress comes with part 1's records, after the size pass.
    bool changed = false;
    // The progress sink serves as a hook into the middle of the run. The flag makes it rewrite
    // part 2 once; later calls leave the file alone while it is being read.
    const ProgressSink progress = [&](int) {
      if (!changed) test::WriteFile(Path("p2.bin"), std::string(c.size_when_read, 'y'));
      changed = true;
    };
    const int fds = test::OpenFdCount();
    // The message names the part, while the path expected with the error is the list's.
    EXPECT_FILE_ERROR_AT(CreateShxFile(Path("p.lst"), progress, nullptr),
                         "'p2.bin' changed while it was being read", Path("p.lst"));
    EXPECT_TRUE(changed);
    EXPECT_EQ(test::OpenFdCount(), fds);
    EXPECT_EQ(test::ReadFile(Path("p.shx")), "earlier output");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 5);  // no temporary left
  }
  // Rewritten with the same size, the part is taken as it is read.
  test::WriteFile(Path("p2.bin"), "x");
  // What is compared is the length, so a change from "x" to "y" passes. The output then holds the
  // byte present at reading time, "y" at address 100.
  bool rewritten = false;
  const ProgressSink same_size = [&](int) {
    if (!rewritten) test::WriteFile(Path("p2.bin"), "y");
    rewritten = true;
  };
  EXPECT_TRUE(CreateShxFile(Path("p.lst"), same_size, nullptr).written);
  EXPECT_NE(test::ReadFile(Path("p.shx")).find(test::DataRecord(0x100, "y")), std::string::npos);
}

// A part whose records would run past FFFFFFFF is found before the output is touched:
// reported with the output written as ever, or, strict, with nothing written.
TEST_F(AssembleTest, PartsPastFFFFFFFF) {
  // The limit is address plus size against 100000000 hex. 64 bytes from FFFFFFC0 end exactly there
  // and are fine, from FFFFFFC1 they go one byte over. A part without bytes cannot wrap, even at
  // FFFFFFFF.
  test::WriteFile(Path("p1.bin"), Range(0, 127));
  test::WriteFile(Path("p2.bin"), Range(0, 63));
  test::WriteFile(Path("p3.bin"), "");
  const struct {
    const char* name;
    std::string list;
    std::vector<AddressWrap> wraps;
  } cases[] = {
      {"128 bytes from FFFFFFC0", "File: 1\r\nAddr: FFFFFFC0\r\n", {{"1", 0xFFFFFFC0u, 128}}},
      {"up to FFFFFFFF and from 00000000", "File: 2\r\nAddr: ffffffc0\r\nFile: 1\r\nAddr: 0\r\n", {}},
      {"one byte past", "File: 1\r\nAddr: 0\r\nFile: 2\r\nAddr: FFFFFFC1\r\n", {{"2", 0xFFFFFFC1u, 64}}},
      {"an empty part at FFFFFFFF", "File: 3\r\nAddr: FFFFFFFF\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Strict and ordinary runs must report the same wraps for a list. They differ in whether the
    // output is written when there is something to report.
    AssembleResult result = AssembleStrictOverEarlierOutput(c.list);
    EXPECT_TRUE(result.wraps == c.wraps);
    EXPECT_EQ(result.written, c.wraps.empty());
    if (!c.wraps.empty()) {
      EXPECT_EQ(test::ReadFile(Path("p.shx")), "earlier output");
    }

    result = Assemble();
    EXPECT_TRUE(result.written);
    EXPECT_TRUE(result.wraps == c.wraps);
    EXPECT_EQ(events_[events_.size() - 2], "Completed!");
  }
  // The records go on at 00000000, as they always did, and the warning says so.
  List("File: 1\r\nAddr: FFFFFFC0\r\n");
  const AssembleResult result = Assemble();
  EXPECT_NE(test::ReadFile(Path("p.shx")).find("\r\n" + test::DataRecord(0, Range(64, 127)) + "\r\n"),
            std::string::npos);
  // From FFFFFFC0 there is room for 64 bytes, so the other 64 of the 128 wrap.
  EXPECT_EQ(Warnings(result), (std::vector<std::string>{
                                  "part 1 runs past FFFFFFFF: 64 of its 128 bytes from FFFFFFC0 "
                                  "wrap to 00000000"}));
}

// Parts whose listed addresses and sizes make them write the same addresses: the later
// one in the list is what the flash keeps. Said with the output written as ever, or,
// strict, with nothing written.
TEST_F(AssembleTest, PartsThatOverlap) {
  // Part 1 has 204 hex bytes, so from 1000 it ends at 1203 and shares four addresses with a part
  // at 1200, but none with one at 1204. Part 4 is empty and overlaps nothing, even at an address
  // inside part 1. In the last row the parts share FFFFFFE0-FFFFFFFF and 00000000-0000003F: the
  // range lowest in address is spelled out and the other counted. Wraps are said before overlaps.
  test::WriteFile(Path("p1.bin"), test::StepBytes(0x204, 1));
  test::WriteFile(Path("p2.bin"), test::StepBytes(0x100, 2));
  test::WriteFile(Path("p3.bin"), test::StepBytes(0x80, 3));
  test::WriteFile(Path("p4.bin"), "");
  const struct {
    const char* name;
    std::string list;
    std::vector<std::string> warnings;
  } cases[] = {
      {"4 bytes appended to part 1", "File: 1\r\nAddr: 1000\r\nFile: 2\r\nAddr: 1200\r\n",
       {"part 1 (00001000-00001203) and part 2 (00001200-000012FF) overlap at 00001200-00001203: the later "
        "one is what the flash keeps"}},
      {"parts that touch", "File: 1\r\nAddr: 1000\r\nFile: 2\r\nAddr: 1204\r\nFile: 3\r\nAddr: F80\r\n", {}},
      {"the earlier part inside the later, in list order",
       "File: 3\r\nAddr: 1100\r\nFile: 4\r\nAddr: 1100\r\nFile: 1\r\nAddr: 1000\r\n",
       {"part 3 (00001100-0000117F) and part 1 (00001000-00001203) overlap at 00001100-0000117F: the later "
        "one is what the flash keeps"}},
      {"past FFFFFFFF, twice", "File: 3\r\nAddr: FFFFFFC0\r\nFile: 2\r\nAddr: FFFFFFE0\r\n",
       {"part 3 runs past FFFFFFFF: 64 of its 128 bytes from FFFFFFC0 wrap to 00000000",
        "part 2 runs past FFFFFFFF: 224 of its 256 bytes from FFFFFFE0 wrap to 00000000",
        "part 3 (FFFFFFC0-0000003F) and part 2 (FFFFFFE0-000000DF) overlap at 00000000-0000003F and in 1 "
        "more range: the later one is what the flash keeps"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AssembleResult result = AssembleStrictOverEarlierOutput(c.list);
    EXPECT_EQ(Warnings(result), c.warnings);
    EXPECT_EQ(result.written, c.warnings.empty());
    if (!c.warnings.empty()) {
      EXPECT_EQ(test::ReadFile(Path("p.shx")), "earlier output");
    }

    result = Assemble();
    EXPECT_TRUE(result.written);
    EXPECT_EQ(Warnings(result), c.warnings);
    EXPECT_NE(test::ReadFile(Path("p.shx")), "earlier output");
  }

  // Every pair of twelve parts at one address: the first ten pairs said, the rest counted.
  std::string list;
  // Twelve parts at one address make 66 overlapping pairs. Ten are said and one closing line
  // stands for the rest, hence 11 warnings.
  for (int part = 1; part <= 12; ++part) {
    test::WriteFile(Path("p" + std::to_string(part) + ".bin"), "x");
    list += "File: " + std::to_string(part) + "\r\nAddr: 100\r\n";
  }
  List(list);
  const std::vector<std::string> warnings = Warnings(Assemble());
  ASSERT_EQ(warnings.size(), 11u);
  // The tenth pair being 4 and 5 pins the order: pairs are grouped by the later part, 1-2, then
  // 1-3 and 2-3, and so on. Grouped by the earlier part, the tenth would be 1-11.
  EXPECT_EQ(warnings[9],
            "part 4 (00000100-00000100) and part 5 (00000100-00000100) overlap at 00000100-00000100: the later "
            "one is what the flash keeps");
  EXPECT_EQ(warnings[10], "more than 10 pairs of parts overlap: only the first 10 are said");
}

// The entry is well formed, but the signature line is absent. This is no exception: the result
// says nothing was written, and the message is the one event, without the final 0 of a completed
// run.
TEST_F(AssembleTest, WrongFileWritesNothing) {
  test::WriteFile(Path("p.lst"), "File: 1\r\nAddr: 0\r\n");
  const AssembleResult result = Assemble();
  EXPECT_FALSE(result.written);
  EXPECT_EQ(events_, (std::vector<std::string>{"Wrong file!"}));
  EXPECT_FALSE(test::Exists(Path("p.shx")));
}

// The extension is matched in lower case only. PARTS.LST therefore stays whole as the base name,
// and both the header file and the output are named after it.
TEST_F(AssembleTest, UpperCaseListNameIsNotCut) {
  test::WriteFile(Path("PARTS.LST0.bin"), "H");
  test::WriteFile(Path("PARTS.LST"), "This file is created by Vexmora\r\n");
  CreateShxFile(Path("PARTS.LST"), nullptr, nullptr);
  EXPECT_EQ(test::ReadFile(Path("PARTS.LST.shx")), std::string("H") + FormChecksumRecord('H'));
}

// Split then assemble gives back the assembled file byte for byte.
TEST_F(AssembleTest, RoundTrip) {
  std::string header = test::Header();
  // A line end inside the header must come through unchanged, which holds only if the header is
  // taken by its length and not as lines.
  header.replace(100, 2, "\r\n");
  // The first part is 457 bytes, seven full records and one of 9. The second is empty and has no
  // Addr line, so the split must reproduce that absence for the lists to compare equal.
  std::string parts[3] = {Range(0, 255) + Range(0, 200), "", Range(7, 7)};
  test::WriteFile(Path("fw0.bin"), header);
  std::string list;
  const char* addresses[] = {"00100000", "", "FFFFFFF0"};
  for (int i = 0; i < 3; ++i) {
    test::WriteFile(Path("fw" + std::to_string(i + 1) + ".bin"), parts[i]);
    list += "File: " + std::to_string(i + 1) + "\r\n";
    if (*addresses[i]) list += std::string("Addr: ") + addresses[i] + "\r\n";
  }
  test::WriteFile(Path("fw.lst"), "This file is created by Vexmora\r\n" + list);
  CreateShxFile(Path("fw.lst"), nullptr, nullptr);
  const std::string first = test::ReadFile(Path("fw.shx"));

  ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw.lst")), test::ReadFile(Path("fw.lst")));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw" + std::to_string(i + 1) + ".bin")), parts[i]);
  }
  CreateShxFile(Path("Extracted Bin/fw.lst"), nullptr, nullptr);
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw.shx")), first);
}

// Outputs whose names are the longest a file system takes (base0.bin: 255 characters) split
// and assemble back, their temporaries included.
TEST_F(AssembleTest, LongestNamesSplitAndAssemble) {
  const std::string base(250, 'n');
  // The file has two groups, so the split yields three parts with the header first.
  const std::string flash = test::FlashFile({{0x00100000, Range(0, 200)}, {0x1A0, Range(1, 65)}});
  {
    OutputFile file(Path(base + ".shx"));
    file.Write(flash.data(), flash.size());
    // Closed before the split so that the file is complete under its final name when it is read.
    file.Close();
  }
  const SplitResult split = ExtractBinFiles(Path(base + ".shx"), nullptr, nullptr);
  EXPECT_EQ(split.list_path, Path("Extracted Bin/" + base + ".lst"));
  ASSERT_EQ(split.parts.size(), 3u);
  EXPECT_EQ(split.parts[0].path, Path("Extracted Bin/" + base + "0.bin"));
  const AssembleResult assembled = CreateShxFile(split.list_path, nullptr, nullptr);
  ASSERT_TRUE(assembled.written);
  InputFile file(assembled.output_path);
  std::string bytes(file.Size(), '\0');
  file.ReadExact(bytes.data(), bytes.size());
  EXPECT_TRUE(bytes == flash);
}

// The split of fw.lst.shx writes fw.lst.lst beside the fw.lst of fw.shx: each list
// assembles back its own flash file.
TEST_F(AssembleTest, ListsOfBasesThatHoldTheExtension) {
  const std::string flash[] = {
      test::FlashFile({{0x100000, Range(0, 200)}, {0x200, "abc"}}),
      test::FlashFile({{0x300000, Range(50, 99)}}),
  };
  test::WriteFile(Path("fw.shx"), flash[0]);
  test::WriteFile(Path("fw.lst.shx"), flash[1]);
  ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  ExtractBinFiles(Path("fw.lst.shx"), nullptr, nullptr);
  // With the originals gone, the flash files compared below can only come from the lists and parts
  // in Extracted Bin.
  std::filesystem::remove(Path("fw.shx"));
  std::filesystem::remove(Path("fw.lst.shx"));

  // One .lst is cut from the end and no more: fw.lst.lst has the base fw.lst, and fw.lst has the
  // base fw.
  EXPECT_EQ(CreateShxFile(Path("Extracted Bin/fw.lst.lst"), nullptr, nullptr).output_path,
            Path("Extracted Bin/fw.lst.shx"));
  EXPECT_EQ(CreateShxFile(Path("Extracted Bin/fw.lst"), nullptr, nullptr).output_path,
            Path("Extracted Bin/fw.shx"));
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw.shx")), flash[0]);
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw.lst.shx")), flash[1]);
}

// The list and its parts are read only under their folder's lock: parts a split puts in
// place while the assemble waits are all read after it, none before.
TEST_F(AssembleTest, ReadsAListOnlyOnceItHoldsItsFolder) {
  // The output goes to a folder of its own, so the wait comes from the folder that holds the list
  // and its parts.
  std::filesystem::create_directories(dir_ / "p");
  std::filesystem::create_directories(dir_ / "out");
  test::WriteFile(Path("p/fw0.bin"), test::Bytes({0x00, 0xFF}));
  test::WriteFile(Path("p/fw1.bin"), test::Bytes({1, 2, 3}));
  test::WriteFile(Path("p/fw.lst"), "This file is created by Vexmora\r\nFile: 1\r\nAddr: 00100000\r\n");
  AssembleOptions options;
  options.output_path = Path("out/fw.shx");
  int waits = 0;
  AssembleResult result;
  {
    test::FolderHeldElsewhere split(Path("p"));  // until its parts are in place
    // Runs when the assemble finds the folder held. The new part is written under another name and
    // renamed over fw1.bin, so the swap happens in one step, and only then is the lock released.
    // Releasing first would let the assemble read the old bytes.
    options.waiting = [&](const std::string&) {
      ++waits;
      test::WriteFile(Path("p/new.bin"), test::Bytes({4, 5, 6}));
      std::filesystem::rename(dir_ / "p" / "new.bin", dir_ / "p" / "fw1.bin");
      split.Release();
    };
    result = CreateShxFile(Path("p/fw.lst"), nullptr, nullptr, options);
  }
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(result.written);
  const std::string written = test::ReadFile(Path("out/fw.shx"));
  // The data must be 4, 5, 6; finding 1, 2, 3 would mean the part was read before the lock was
  // held.
  EXPECT_NE(written.find(test::DataRecord(0x100000, test::Bytes({4, 5, 6}))), std::string::npos);
  options.output_path = Path("out/again.shx");
  // The callback refers to `split`, which ended with the block above, so it is cleared before the
  // options are used again. This second run has no wait and must give the same bytes, which shows
  // the first took nothing from before the swap.
  options.waiting = nullptr;
  CreateShxFile(Path("p/fw.lst"), nullptr, nullptr, options);
  EXPECT_EQ(written, test::ReadFile(Path("out/again.shx")));
}

}  // namespace
}  // namespace vexmora
