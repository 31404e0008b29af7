/*
 * Builds flash files in memory, writes them to a temporary folder and checks what InspectFlashFile
 * and VerifyFlashFile report about them. Inspecting yields a summary of parts, address runs, other
 * lines and the closing checksum; verifying yields a list of problems with line, expected and
 * found text. Closed() gives a text its header and a matching checksum record, so that a test
 * which breaks one line gets just that problem. Other tests compare the summary with what the
 * split job finds, or repeat a reading with small buffers, since the buffer size decides which
 * path through the reader a line takes.
 */
#include "conversion/jobs/verify.h"
#include "conversion/reading/inspect.h"

#include <gtest/gtest.h>

#include "conversion/format/list_file.h"
#include "conversion/format/records.h"
#include "conversion/io/line_reader.h"
#include "conversion/jobs/assemble.h"
#include "conversion/jobs/split.h"
#include "test_util.h"

namespace vexmora {
namespace {

using test::ByteSum;


// Header, `text`, then the checksum record for exactly those bytes.
std::string Closed(const std::string& text) {
  // The sum takes in the header and the line ends of `text`. `text` must end with a line end
  // unless it is empty, or the checksum record would join its last line.
  const std::string body = test::Header() + text;
  return body + FormChecksumRecord(ByteSum(body));
}

// The data records of `data` from `address`, 64 bytes each, every one followed by `eol`.
std::string Records(std::uint32_t address, const std::string& data, const std::string& eol) {
  // The last record takes what is left: 130 bytes give records of 64, 64 and 2. The address is 32
  // bits wide and wraps, so 256 bytes from FFFFFF40 have their fourth record at 00000000.
  std::string text;
  for (std::size_t i = 0; i < data.size(); i += 64) {
    text += test::DataRecord(address + static_cast<std::uint32_t>(i), data.substr(i, 64)) + eol;
  }
  return text;
}

// What a test expects of one part. `end` is one past the last byte and 64 bits wide, so that data
// up to FFFFFFFF can end at 100000000 hex.
struct Part {
  unsigned number;
  std::string first_address;
  std::uint64_t bytes;
  std::uint64_t records;
  bool contiguous;
  std::uint64_t end;
};

void ExpectParts(const FlashSummary& summary, const std::vector<Part>& expected) {
  // Ends this function on a different count, before the loop would index past the shorter list.
  // The calling test still goes on.
  ASSERT_EQ(summary.parts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("part " + std::to_string(expected[i].number));
    const PartSummary& part = summary.parts[i];
    EXPECT_EQ(part.number, expected[i].number);
    EXPECT_EQ(part.first_address, expected[i].first_address);
    EXPECT_EQ(part.data_bytes, expected[i].bytes);
    EXPECT_EQ(part.data_records, expected[i].records);
    EXPECT_EQ(part.contiguous(), expected[i].contiguous);
    // An end address is compared just for an unbroken part that has records; elsewhere the rows
    // give 0 as a filler.
    if (part.contiguous() && part.data_records > 0) {
      EXPECT_EQ(part.end_address, expected[i].end);
    }
  }
}

class AuditTest : public test::TempDirTest {
 protected:
  // The same fw.shx is overwritten on each call, so a path from an earlier call now leads to the
  // newest content.
  std::string Write(const std::string& bytes) {
    const std::string path = Path("fw.shx");
    test::WriteFile(path, bytes);
    return path;
  }
};

// A file from the assemble job itself: its checksum record must match, its records verify.
TEST_F(AuditTest, FileFromTheAssembleJob) {
  test::WriteFile(Path("fw0.bin"), test::Header());
  test::WriteFile(Path("fw1.bin"), test::StepBytes(130, 1));
  test::WriteFile(Path("fw2.bin"), "");
  test::WriteFile(Path("fw3.bin"), test::StepBytes(64, 3));
  // Part 2 is listed with an address but has no bytes, so no record carries the address into the
  // flash file and the summary shows it empty. Part 3's address is listed in lower case and
  // reported in upper case.
  WriteListFile(Path("fw.lst"), {"File: 1", "Addr: 00100000", "File: 2", "Addr: 00200000",
                                 "File: 3", "Addr: ffffffc0"});
  ASSERT_TRUE(CreateShxFile(Path("fw.lst"), nullptr, nullptr).written);

  const FlashSummary summary = InspectFlashFile(Path("fw.shx"), nullptr);
  EXPECT_EQ(summary.header_size, 8172u);
  // 130 bytes take three records and end at 00100000 + 82. Part 3 fills the last 64 addresses and
  // still counts as contiguous.
  ExpectParts(summary, {{1, "00100000", 130, 3, true, 0x00100082},
                        {2, "", 0, 0, true, 0},
                        {3, "FFFFFFC0", 64, 1, true, 0x100000000}});
  EXPECT_EQ(summary.other_lines, 3u);  // two group end records and the checksum record
  EXPECT_TRUE(summary.closing.present);
  EXPECT_TRUE(summary.closing.matches());
  EXPECT_EQ(summary.closing.sum, summary.closing.recorded_sum);

  const VerifyResult result = VerifyFlashFile(Path("fw.shx"), nullptr);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // problem list.
  EXPECT_TRUE(result.ok()) << result.problems.front().line << ": " << result.problems.front().what;
}

// Every line end reads alike, and what may follow the checksum record (a line end,
// empty lines, a 0x1A with anything after it) leaves the sum before it unchanged.
TEST_F(AuditTest, LineEndsAndWhatFollowsTheChecksumRecord) {
  const struct {
    const char* name;
    std::string eol;
    std::string tail;
  } cases[] = {
      {"CR LF", "\r\n", ""},
      {"LF", "\n", ""},
      {"CR", "\r", ""},
      {"CR LF then a final line end", "\r\n", "\r\n"},
      {"LF then empty lines", "\n", "\n\n\r\n"},
      {"0x1A then junk", "\r\n", std::string("\x1A") + "S1junk\r\n"},
      {"line end, 0x1A, junk", "\n", std::string("\n\x1A\x1A") + "xx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two groups, so the line ends are tried after group starts, a group end, and full and short
    // records. The first part's 100 bytes make a record of 64 and one of 36.
    const std::string text = test::kGroupStart + c.eol + Records(0x1000, test::StepBytes(100, 1), c.eol) +
                             test::kGroupEnd + c.eol + test::kGroupStart + c.eol +
                             Records(0x2000, test::StepBytes(5, 2), c.eol);
    // The tail goes on after the checksum record is formed, so it is not in the recorded sum. A
    // reader that added it to its own sum would report a mismatch.
    const std::string path = Write(Closed(text) + c.tail);
    const FlashSummary summary = InspectFlashFile(path, nullptr);
    ExpectParts(summary,
                {{1, "00001000", 100, 2, true, 0x1064}, {2, "00002000", 5, 1, true, 0x2005}});
    EXPECT_TRUE(summary.closing.matches());
    EXPECT_EQ(summary.closing.sum, ByteSum(test::Header() + text) & 0xFFFF);
    const VerifyResult result = VerifyFlashFile(path, nullptr);
    EXPECT_TRUE(result.ok()) << result.problems.front().what;
  }
}

// Parts are numbered as the split job numbers them: checked against the split itself.
TEST_F(AuditTest, PartsMatchTheSplitJob) {
  const std::string a = test::DataRecord(0x10, test::StepBytes(3, 1));
  const std::string b = test::DataRecord(0x20, test::StepBytes(4, 2));
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  // Runs of 64-byte records, which the split and info take the fast way, with every break
  // of contiguity the fast way must hand to the slow one.
  std::string lower = Records(0x00ABCD00, test::StepBytes(64 * 3, 4), "\r\n");
  // The address 00ABCD00 gives lower-case letters in the address field as well as in the data.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The type letter must be S again or the lines would no longer be data records. An s is no hex
  // digit, so "s3" can be found at the start of a record and nowhere inside one.
  for (std::size_t at = 0; (at = lower.find("s3", at)) != std::string::npos; ++at) lower[at] = 'S';
  // The first group jumps from 1500 to 2000 and changes its line ends there. The third runs
  // through FFFFFFFF to 00000000, and the fourth goes back to 5000 after three records.
  const std::string runs = g + Records(0x1000, test::StepBytes(64 * 20, 1), "\r\n") +
                           Records(0x2000, test::StepBytes(64 * 20, 2), "\n") + g + lower + g +
                           Records(0xFFFFFF40u, test::StepBytes(64 * 4, 3), "\r\n") + g +
                           Records(0x5000, test::StepBytes(64 * 3, 5), "\r\n") +
                           Records(0x5000, test::StepBytes(64, 6), "\r\n");
  // The rows fix the numbering: a file without records still has part 1, data before the first
  // group start belongs to part 1, other lines there do not open a part, and a group start with
  // nothing after it opens an empty one.
  const struct {
    const char* name;
    std::string text;
    std::size_t parts;
    bool closed = true;
  } cases[] = {
      {"no records", "", 1},
      {"data before the first group start", a + "\r\n" + test::kGroupStart + "\r\n" + b + "\r\n", 2},
      {"other lines before the first group start",
       std::string(test::kGroupEnd) + "\r\n\r\n" + test::kGroupStart + "\r\n" + a + "\r\n", 1},
      {"two group starts at the start",
       std::string(test::kGroupStart) + "\r\n" + test::kGroupStart + "\r\n" + a + "\r\n", 2},
      {"group start last", std::string(test::kGroupStart) + "\r\n" + a + "\r\n" + test::kGroupStart + "\r\n",
       2},
      {"every finding",
       g + test::Record('1', 0x10, "abc") + "\r\n" + test::Record('2', 0x10, "abcd") + "\r\n  " +
           a + "\r\ns3" + b.substr(2) + "\r\n" + a + " \r\n" + b + "\r\n" + "S305" +
           "0010G000" + "AABB\r\n" + test::Record('9', 0, "") + "\r\n",
       1, false},
      {"64-byte runs", runs, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row that ends without a closing record needs its file unclosed, so that the missing
    // checksum is among the findings compared.
    const std::string path = Write(c.closed ? Closed(c.text) : test::Header() + c.text);
    const FlashSummary summary = InspectFlashFile(path, nullptr);
    const SplitResult split = ExtractBinFiles(path, nullptr, nullptr);
    ASSERT_EQ(summary.parts.size(), c.parts);
    // The split's first part is the header, so its part i + 1 is the summary's part i throughout
    // the loop.
    ASSERT_EQ(split.parts.size(), c.parts + 1);  // with the header part
    for (std::size_t i = 0; i < c.parts; ++i) {
      EXPECT_EQ(summary.parts[i].number, i + 1);
      EXPECT_EQ(summary.parts[i].first_address, split.parts[i + 1].address);
      EXPECT_EQ(summary.parts[i].data_bytes, split.parts[i + 1].size);
    }
    // The split finds in its own pass exactly what info finds, but for the runs it keeps none of.
    FlashSummary without_runs = summary;
    for (PartSummary& part : without_runs.parts) part.runs.clear();
    EXPECT_TRUE(split.summary == without_runs);
  }
  // And what it finds in the runs is right: a gap, a run in lower case, a wrap, an overlap.
  const FlashSummary summary = InspectFlashFile(Write(Closed(runs)), nullptr);
  ASSERT_EQ(summary.parts.size(), 4u);
  using Kind = PartBreak::Kind;
  const std::optional<Kind> kinds[] = {Kind::kGap, std::nullopt, Kind::kWrap, Kind::kOverlap};
  const std::uint64_t lines[] = {22, 0, 50, 55};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    const auto& b = summary.parts[i].first_break;
    ASSERT_EQ(b.has_value(), kinds[i].has_value());
    if (!b) continue;
    EXPECT_EQ(b->kind, *kinds[i]);
    EXPECT_EQ(b->line, lines[i]);
  }
  EXPECT_EQ(summary.parts[1].end_address, 0x00ABCD00u + 64 * 3);
}

// Where each part's bytes sit: its runs of records that follow each other, in file order,
// S1 and S2 records mapped beside the S3 ones; every gap and overlap counted.
TEST_F(AuditTest, RunsOfAddressesAndEveryBreak) {
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const std::string text =
      g + Records(0x1000, test::StepBytes(128, 1), "\r\n") +            // 1000-107F, lines 2-3
      Records(0x1090, test::StepBytes(64, 2), "\r\n") +                 // a gap of 16: 1090-10CF, line 4
      test::Record('1', 0x10D0, test::StepBytes(16, 3)) + "\r\n" +       // an S1 run: 10D0-10DF, line 5
      test::DataRecord(0x10D0, test::StepBytes(8, 4)) + "\r\n" +         // S3 goes on, a run of its own
      test::DataRecord(0x2000, test::StepBytes(8, 5)) + "\r\n" +         // a second gap, line 7
      test::DataRecord(0x1FF8, test::StepBytes(8, 6)) + "\r\n" +         // an overlap of 16, line 8
      "S3070010G00001FF\r\n" +                               // no number: in no run
      test::DataRecord(0x5000, test::StepBytes(4, 7)) + "\r\n" +         // after it, no break counted
      g + test::Record('2', 0x200000, test::StepBytes(4, 8)) + "\r\n" +  // part 2: S2 alone
      test::Record('2', 0x200004, test::StepBytes(4, 9)) + "\r\n";
  const FlashSummary summary = InspectFlashFile(Write(Closed(text)), nullptr);
  ASSERT_EQ(summary.parts.size(), 2u);
  const PartSummary& one = summary.parts[0];
  EXPECT_EQ(one.runs, (std::vector<DataRun>{{'3', 0x1000, 0x1080, 2, 2},
                                            {'3', 0x1090, 0x10D0, 1, 4},
                                            {'1', 0x10D0, 0x10E0, 1, 5},
                                            {'3', 0x10D0, 0x10D8, 1, 6},
                                            {'3', 0x2000, 0x2008, 1, 7},
                                            {'3', 0x1FF8, 0x2000, 1, 8},
                                            {'3', 0x5000, 0x5004, 1, 10}}));
  // The gaps are 1080 to 1090 and 10D8 to 2000, the overlap is 2008 back to 1FF8. The jump to 5000
  // is not counted, because the record before it has no readable address to measure from.
  EXPECT_EQ(one.gaps, 2u);
  EXPECT_EQ(one.overlaps, 1u);
  EXPECT_EQ(summary.parts[1].runs, (std::vector<DataRun>{{'2', 0x200000, 0x200008, 2, 12}}));
  const std::vector<std::string> warnings = Warnings(summary);
  // The first two warnings are about the S1 and S2 records. The gap and overlap warnings after
  // them give the count and the first place, here 16 bytes each.
  ASSERT_EQ(warnings.size(), 4u);  // the S1 and the S2 records first
  EXPECT_EQ(warnings[2],
            "part 1 has 2 gaps (the first: 16 bytes at line 4, 00001090 where 00001080 was next): "
            "assembled, the data from there on moves down");
  EXPECT_EQ(warnings[3],
            "part 1 has a 16-byte overlap at line 8 (00001FF8, where 00002008 was next): assembled, "
            "the data from there on moves to 00002008");
  // The split keeps the counts, not the runs.
  const SplitResult split = ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  EXPECT_TRUE(split.summary.parts[0].runs.empty());
  EXPECT_EQ(split.summary.parts[0].gaps, 2u);
}

// The other lines, every one named by kind: an S7 before a group start ends the group,
// any other S7, S8 or S9 holds an entry address.
TEST_F(AuditTest, OtherLinesByKind) {
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const std::string text = g + test::DataRecord(0x100, test::StepBytes(4, 1)) + "\r\n" + test::kGroupEnd + "\r\n" + g +
                           "\r\n" + test::Record('5', 2, "") + "\r\n" + test::Record('7', 0x08011D89, "") +
                           "\r\n" + test::Record('9', 0x1234, "") + "\r\n";
  const FlashSummary summary = InspectFlashFile(Write(Closed(text)), nullptr);
  const OtherLines& other = summary.other;
  EXPECT_EQ(summary.other_lines, 6u);
  EXPECT_EQ(other.group_ends, 1u);
  EXPECT_EQ(other.empty, 1u);
  EXPECT_EQ(other.count_records, 1u);
  EXPECT_EQ(other.checksum_records, 1u);
  EXPECT_EQ(other.entry_records, 2u);
  EXPECT_EQ(other.first_entries,
            (std::vector<EntryRecord>{{'7', "08011D89", 7}, {'9', "1234", 8}}));
}

// A part is contiguous while each record starts where the last one ended. Four bytes from 100 make
// 104 the next address, so 105 is a gap and 103 an overlap. Past the top the ends do not wrap:
// 00000000 after FFFFFFFF breaks the part, although 32-bit arithmetic would call it the next
// address. An address that cannot be read as a number breaks it too, and is still shown as
// written.
TEST_F(AuditTest, ContiguityAndEndAddress) {
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const struct {
    const char* name;
    std::string records;
    Part part;
  } cases[] = {
      {"gap",
       test::DataRecord(0x100, test::StepBytes(4, 1)) + "\r\n" + test::DataRecord(0x105, test::StepBytes(4, 2)),
       {1, "00000100", 8, 2, false, 0}},
      {"overlap",
       test::DataRecord(0x100, test::StepBytes(4, 1)) + "\r\n" + test::DataRecord(0x103, test::StepBytes(4, 2)),
       {1, "00000100", 8, 2, false, 0}},
      {"out of order",
       test::DataRecord(0x200, test::StepBytes(4, 1)) + "\r\n" + test::DataRecord(0x100, test::StepBytes(4, 2)),
       {1, "00000200", 8, 2, false, 0}},
      {"odd lengths and short records still run on",
       // 4 data bytes and the first digits of the checksum make 5 bytes, as the split writes
       test::DataRecord(0x100, test::StepBytes(4, 1)) + "0\r\n" + "S30500000105\r\n" +
           test::DataRecord(0x105, test::StepBytes(1, 2)),
       {1, "00000100", 6, 3, true, 0x106}},
      {"address not hex",
       "S3070010G00001FF\r\n" + test::DataRecord(0x100003, test::StepBytes(1, 2)),
       {1, "0010G000", 2, 2, false, 0}},
      {"address cut short", std::string("S3050010\r\n"), {1, "0010", 0, 1, false, 0}},
      {"data up to FFFFFFFF",
       test::DataRecord(0xFFFFFF80u, test::StepBytes(64, 1)) + "\r\n" +
           test::DataRecord(0xFFFFFFC0u, test::StepBytes(64, 2)),
       {1, "FFFFFF80", 128, 2, true, 0x100000000}},
      {"a record past FFFFFFFF", test::DataRecord(0xFFFFFFF8u, test::StepBytes(16, 1)),
       {1, "FFFFFFF8", 16, 1, false, 0}},
      {"00000000 after FFFFFFFF",
       test::DataRecord(0xFFFFFFC0u, test::StepBytes(64, 1)) + "\r\n" + test::DataRecord(0, test::StepBytes(64, 2)),
       {1, "FFFFFFC0", 128, 2, false, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FlashSummary summary = InspectFlashFile(Write(Closed(g + c.records + "\r\n")), nullptr);
    ExpectParts(summary, {c.part});
  }
}

// A data pair that is not hex stops the split; info finds it wherever it stands, and only
// among the pairs the split decodes (not in the checksum, nor in other record types).
TEST_F(AuditTest, DataPairsThatAreNotHex) {
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const std::string full = test::DataRecord(0x100, test::StepBytes(64, 1));
  // Takes the record by value, so `full` stays intact for the other rows. `at` counts from 0: the
  // data starts at 12, after the type, count and address, and in a 64-byte record it ends at 139,
  // with the checksum at 140 and 141.
  const auto with = [](std::string record, std::size_t at, char c) {
    record[at] = c;
    return record;
  };
  const struct {
    const char* name;
    std::string records;
    std::uint64_t count;
    std::uint64_t first_line;
  } cases[] = {
      {"a record of 64 bytes", with(full, 12 + 40, 'Z') + "\r\n", 1, 2},
      {"a short record", with(test::DataRecord(0x100, test::StepBytes(4, 1)), 13, 'z') + "\r\n", 1, 2},
      {"two records", full + "\r\n" + with(full, 12, 'g') + "\r\n" + with(full, 139, '.') + "\r\n", 2, 3},
      {"in the checksum", with(full, full.size() - 1, 'Z') + "\r\n", 0, 0},
      {"in the address", with(full, 6, 'Z') + "\r\n", 0, 0},
      {"in an S1 record", "S1070100ZZ0102F4\r\n", 0, 0},
  };
  // The large buffer holds the whole file, while 64 bytes are fewer than a full record's 142
  // characters, so the record arrives in pieces. The findings must not depend on that.
  for (const std::size_t buffer_size : {std::size_t{1} << 20, std::size_t{64}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer_size));
      ReadingOptions options;
      options.buffer_size = buffer_size;
      const FlashSummary summary = InspectFlashFile(Write(Closed(g + c.records)), nullptr, options);
      EXPECT_EQ(summary.records_not_hex.lines, c.count);
      EXPECT_EQ(summary.records_not_hex.first_line, c.first_line);
    }
  }
  const FlashSummary summary = InspectFlashFile(Write(Closed(g + cases[2].records)), nullptr);
  const std::vector<std::string> warnings = Warnings(summary);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "2 data records have a data pair that is not hex (the first is line 3): "
                      "the split stops at the first with an error"),
            warnings.end());
}

TEST_F(AuditTest, ChecksumRecordStates) {
  const std::string body =
      test::Header() + test::kGroupStart + "\r\n" + test::DataRecord(0, "ab") + "\r\n";
  const std::uint16_t sum = static_cast<std::uint16_t>(ByteSum(body));

  // The recorded sum is one too high, so the record is present and readable but does not match.
  // `sum` still reports what the file adds up to.
  FlashSummary summary = InspectFlashFile(Write(body + FormChecksumRecord(sum + 1)), nullptr);
  EXPECT_TRUE(summary.closing.present);
  EXPECT_TRUE(summary.closing.sum_readable);
  EXPECT_FALSE(summary.closing.matches());
  EXPECT_EQ(summary.closing.sum, sum);
  // sum + 1 is computed as an int and would be 10000 hex for a sum of FFFF, so it is cut back to
  // 16 bits for the comparison.
  EXPECT_EQ(summary.closing.recorded_sum, static_cast<std::uint16_t>(sum + 1));

  // A group end record has the checksum record's length but not its address.
  summary = InspectFlashFile(Write(body + test::kGroupEnd), nullptr);
  EXPECT_FALSE(summary.closing.present);
  // The checksum record closes the file only as its last record. With a data record after it,
  // there is no closing record at all, even though the sum in it was right.
  summary = InspectFlashFile(
      Write(body + FormChecksumRecord(sum) + "\r\n" + test::DataRecord(0, "c")), nullptr);
  EXPECT_FALSE(summary.closing.present);
  // The address still starts with 4353, which marks the record as a checksum record, but the X
  // makes the sum unreadable. It counts as present without matching.
  summary = InspectFlashFile(Write(body + "S705435308X0CD"), nullptr);
  EXPECT_TRUE(summary.closing.present);
  EXPECT_FALSE(summary.closing.sum_readable);
  EXPECT_FALSE(summary.closing.matches());
}

TEST_F(AuditTest, FileFailuresAreTheSplitJobs) {
  EXPECT_FILE_ERROR(InspectFlashFile(Path("missing.shx"), nullptr), kFileNotFound);
  EXPECT_FILE_ERROR(VerifyFlashFile(Path("missing.shx"), nullptr), kFileNotFound);
  // The header is 8172 bytes, so this file ends one byte inside it.
  const std::string short_file = Write(test::Header().substr(0, 8171));
  EXPECT_FILE_ERROR(InspectFlashFile(short_file, nullptr), kReadBeyondEnd);
  EXPECT_FILE_ERROR(VerifyFlashFile(short_file, nullptr), kReadBeyondEnd);
}

// Each case breaks line 2 and closes the file with the right sum, so line 2 is the one problem.
TEST_F(AuditTest, VerifyFindsTheFirstProblemOfARecord) {
  const std::string good = test::DataRecord(0x00100000, test::StepBytes(3, 1));  // S3080010000001 0E 1B 1C
  std::string lower = good;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lower[0] = 'S';
  // The rows also pin the order of the checks, since one problem is reported per record. A space
  // at the end makes 21 characters, an odd number, yet the bad digit is what is reported. A record
  // too short for its type is not also called wrong in its count. Columns count from 1, so the G
  // at index 10 is column 11.
  const struct {
    const char* name;
    std::string line;
    std::string what;  // empty when the record passes
    std::string expected;
    std::string found;
  } cases[] = {
      {"record checksum", good.substr(0, good.size() - 2) + "00", "record checksum wrong",
       good.substr(good.size() - 2), "00"},
      {"count field", "S309" + good.substr(4), "count field wrong", "08", "09"},
      {"hex digit", good.substr(0, 10) + "G" + good.substr(11), "not a hex digit at column 11",
       "0-9, A-F or a-f", "'G'"},
      {"control byte", "S3\a" + good.substr(3), "not a hex digit at column 3", "0-9, A-F or a-f",
       "byte 07"},
      {"space at the end", good + " ", "not a hex digit at column 21", "0-9, A-F or a-f", "' '"},
      {"odd length", good + "0", "odd number of characters", "an even number", "21"},
      {"odd length, counted in thousands", good + std::string(1000, '0') + "0", "odd number of characters",
       "an even number", "1,021"},
      {"reserved type", "S4" + good.substr(2), "unknown record type",
       "S0, S1, S2, S3, S5, S6, S7, S8 or S9", "'S4'"},
      {"lower-case s", "s3" + good.substr(2), "unknown record type",
       "S0, S1, S2, S3, S5, S6, S7, S8 or S9", "'s3'"},
      {"one character", "S", "unknown record type", "S0, S1, S2, S3, S5, S6, S7, S8 or S9", "'S'"},
      {"type alone", "S3", "record too short for its type", "at least 14 characters", "2"},
      {"no address", "S301FE", "record too short for its type", "at least 14 characters", "6"},
      {"S1 without its checksum", "S1020000", "record too short for its type",
       "at least 10 characters", "8"},
      {"lower-case digits pass", lower, "", "", ""},
      {"other known types pass", "S10500000102F7", "", "", ""},
      {"an empty line passes", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(test::kGroupStart) + "\r\n" + c.line + "\r\n" + good + "\r\n";
    const VerifyResult result = VerifyFlashFile(Write(Closed(text)), nullptr);
    // An empty `what` marks a row that must pass, so there is no problem to compare.
    if (c.what.empty()) {
      EXPECT_TRUE(result.ok()) << result.problems.front().what;
      continue;
    }
    ASSERT_EQ(result.problem_count, 1u);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].line, 2u);
    EXPECT_EQ(result.problems[0].what, c.what);
    EXPECT_EQ(result.problems[0].expected, c.expected);
    EXPECT_EQ(result.problems[0].found, c.found);
  }
}

// The wide and the scalar digit checks must agree with the hex table on every byte value.
// Each record type's address width, as verify measures a record and info reads an entry
// address: a record of no data passes with an address of its type's width, and is too
// short with one byte less.
TEST_F(AuditTest, EveryRecordTypeHasItsAddressWidth) {
  // A record of `type` whose count and checksum hold for an address of `bytes` zero bytes.
  const auto with_address_of = [](char type, int bytes) {
    // The count covers the address and the checksum byte. With 4 address bytes the fields are 05
    // and eight zeros, and the checksum is FA.
    const std::string fields = HexDigits(static_cast<std::uint64_t>(bytes) + 1, 2) + std::string(2 * bytes, '0');
    return std::string("S") + type + fields + RecordChecksum(fields);
  };
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const struct {
    char type;
    int address_bytes;
  } types[] = {{'0', 2}, {'1', 2}, {'2', 3}, {'3', 4}, {'5', 2}, {'6', 3}, {'7', 4}, {'8', 3}, {'9', 2}};
  for (const auto& t : types) {
    SCOPED_TRACE(std::string("S") + t.type);
    // The shortened record keeps a right count and checksum, so its missing address byte is the
    // one thing left to report.
    EXPECT_TRUE(VerifyFlashFile(Write(Closed(g + with_address_of(t.type, t.address_bytes) + "\r\n")), nullptr).ok());
    const VerifyResult result =
        VerifyFlashFile(Write(Closed(g + with_address_of(t.type, t.address_bytes - 1) + "\r\n")), nullptr);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].what, "record too short for its type");
    // The 6 characters around the address are the type, the count and the checksum, two each. An
    // S3 record with 4 address bytes needs at least 14.
    EXPECT_EQ(result.problems[0].expected, "at least " + std::to_string(6 + 2 * t.address_bytes) + " characters");
    // Types 7, 8 and 9 carry an entry address. Shifting keeps the leading digits: 2 bytes give
    // 1234 and 3 give 123456. An S7 here is followed by the checksum record and not by a group
    // start, so it is not taken for a group end.
    if (t.type >= '7') {
      const std::string entry = test::Record(t.type, 0x12345678u >> (8 * (4 - t.address_bytes)), "");
      const FlashSummary summary = InspectFlashFile(Write(Closed(g + entry + "\r\n")), nullptr);
      EXPECT_EQ(summary.other.first_entries,
                (std::vector<EntryRecord>{{t.type, std::string("12345678").substr(0, 2 * t.address_bytes), 2}}));
    }
  }
}

TEST_F(AuditTest, VerifyTakesExactlyTheHexDigitsAsDigits) {
  const std::string record = test::DataRecord(0x00100000, test::StepBytes(64, 7));
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    // CR and LF would cut the line in two and the end-of-text byte would end the file's text, so
    // none of them can stand in a record as a bad digit.
    if (c == '\r' || c == '\n' || c == kEndOfText) continue;
    SCOPED_TRACE(value);
    // One column lies in the data and the other is the first digit of the checksum, close to the
    // end of the 142 characters.
    for (std::size_t column : {std::size_t{20}, record.size() - 1}) {
      std::string line = record;
      line[column - 1] = c;
      const VerifyResult result = VerifyFlashFile(
          Write(Closed(std::string(test::kGroupStart) + "\r\n" + line + "\r\n")), nullptr);
      // A valid digit that changes the value causes a wrong record checksum, which is also one
      // problem. The text is compared so that it is not mistaken for a bad digit. kHexValue gives
      // FF for a byte that is no hex digit.
      const bool reported =
          result.problem_count == 1 &&
          result.problems[0].what == "not a hex digit at column " + std::to_string(column);
      EXPECT_EQ(reported, kHexValue[static_cast<unsigned char>(c)] == 0xFF) << column;
    }
  }
}

TEST_F(AuditTest, VerifyChecksTheClosingRecord) {
  constexpr const char* kNoChecksumRecord = "no closing checksum record: not an assembled flash file";
  const std::string text = std::string(test::kGroupStart) + "\r\n" + test::DataRecord(0, "abc") + "\r\n";
  const std::string body = test::Header() + text;
  const std::uint16_t sum = static_cast<std::uint16_t>(ByteSum(body));
  const struct {
    const char* name;
    std::string file;
    std::uint64_t line;
    const char* what;
    std::string expected;
    std::string found;
  } cases[] = {
      {"wrong 16-bit sum", body + FormChecksumRecord(sum ^ 0x0100), 3, "16-bit sum wrong",
       FormChecksumRecord(sum).substr(8, 4), FormChecksumRecord(sum ^ 0x0100).substr(8, 4)},
      {"no checksum record", body, 2, kNoChecksumRecord, "", test::DataRecord(0, "abc")},
      {"a long last record is cut", body + test::DataRecord(0, test::StepBytes(20, 1)), 3, kNoChecksumRecord,
       "", test::DataRecord(0, test::StepBytes(20, 1)).substr(0, 24) + "..."},
      {"header only", test::Header(), 1, kNoChecksumRecord, "", ""},
      {"empty lines only", test::Header() + "\r\n\n", 3, kNoChecksumRecord, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VerifyResult result = VerifyFlashFile(Write(c.file), nullptr);
    ASSERT_EQ(result.problem_count, 1u);
    EXPECT_EQ(result.problems[0].line, c.line);
    EXPECT_EQ(result.problems[0].what, c.what);
    EXPECT_EQ(result.problems[0].expected, c.expected);
    EXPECT_EQ(result.problems[0].found, c.found);
  }
}

// Records are sound each; what is wrong is that the group's data runs past FFFFFFFF.
TEST_F(AuditTest, VerifyReportsDataPastFFFFFFFF) {
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  std::string top = test::DataRecord(0xFFFFFFC0u, test::StepBytes(64, 1));
  std::string lower_top = top;
  // Indexes 4 to 11 are the address digits. Changing their case keeps their value, so the record
  // checksum still holds and the address must be compared as a number.
  for (std::size_t i = 4; i < 12; ++i) lower_top[i] = static_cast<char>(std::tolower(top[i]));
  const std::string zero = test::DataRecord(0, test::StepBytes(64, 2));
  // 64 bytes from FFFFFFE0 go 32 past the top and 9 bytes from FFFFFFF8 go one past. In the rows
  // with two records each fits by itself, and the second is reported for following on at 00000000.
  // A group start forgets the previous end, so the same pair in two groups passes.
  const struct {
    const char* name;
    std::string text;
    std::uint64_t line;  // 0 when it verifies
    std::string found;
  } cases[] = {
      {"a 64-byte record across", g + test::DataRecord(0xFFFFFFE0u, test::StepBytes(64, 1)) + "\r\n", 2,
       "64 bytes from FFFFFFE0"},
      {"a short record across", g + test::DataRecord(0xFFFFFFF8u, test::StepBytes(9, 1)) + "\r\n", 2,
       "9 bytes from FFFFFFF8"},
      {"00000000 right after", g + top + "\r\n" + zero + "\r\n", 3,
       "00000000 right after data up to FFFFFFFF"},
      {"the same in lower case", g + lower_top + "\r\n" + zero + "\r\n", 3,
       "00000000 right after data up to FFFFFFFF"},
      {"up to FFFFFFFF", g + top + "\r\n", 0, ""},
      {"a new group at 00000000", g + top + "\r\n" + test::kGroupEnd + "\r\n" + g + zero + "\r\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VerifyResult result = VerifyFlashFile(Write(Closed(c.text)), nullptr);
    if (c.line == 0) {
      EXPECT_TRUE(result.ok()) << result.problems.front().what;
      continue;
    }
    ASSERT_EQ(result.problem_count, 1u);
    EXPECT_EQ(result.problems[0].line, c.line);
    EXPECT_EQ(result.problems[0].what, "data runs past FFFFFFFF");
    EXPECT_EQ(result.problems[0].expected, "no data past FFFFFFFF");
    EXPECT_EQ(result.problems[0].found, c.found);
  }
}

TEST_F(AuditTest, VerifyListsTheFirstProblemsAndCountsAll) {
  std::string text = std::string(test::kGroupStart) + "\r\n";
  for (int i = 0; i < 25; ++i) text += "S3FF\r\n";
  const std::string path = Write(Closed(text));

  VerifyResult result = VerifyFlashFile(path, nullptr);
  EXPECT_EQ(result.problem_count, 25u);
  ASSERT_EQ(result.problems.size(), kListedProblems);
  EXPECT_EQ(result.problems.front().line, 2u);
  EXPECT_EQ(result.problems.back().line, 21u);

  ReadingOptions options;
  // The limit can be set lower per call, and the count of 25 must not follow it.
  options.listed_problems = 3;
  result = VerifyFlashFile(path, nullptr, options);
  EXPECT_EQ(result.problem_count, 25u);
  EXPECT_EQ(result.problems.size(), 3u);
}

// Lines longer than the reader's buffer come in pieces; with an odd buffer size a
// digit pair straddles two pieces.
TEST_F(AuditTest, LinesLongerThanTheReadBuffer) {
  const std::string record = test::DataRecord(0x00100000, test::StepBytes(64, 5));  // 142 characters
  const std::string text = std::string(test::kGroupStart) + "\r\n" + record + "\r\n";
  for (std::size_t buffer : {std::size_t{64}, std::size_t{65}}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    ReadingOptions options;
    options.buffer_size = buffer;
    EXPECT_TRUE(VerifyFlashFile(Write(Closed(text)), nullptr, options).ok());
    const FlashSummary summary = InspectFlashFile(Write(Closed(text)), nullptr, options);
    ExpectParts(summary, {{1, "00100000", 64, 1, true, 0x00100040}});
    EXPECT_TRUE(summary.closing.matches());

    // Begins at column 3 because the first two characters are the record type, where a wrong
    // character is a different problem. Covering each later column moves the bad digit across the
    // piece boundaries.
    for (std::size_t column = 3; column <= record.size(); ++column) {
      std::string bad = record;
      bad[column - 1] = 'x';
      const VerifyResult result = VerifyFlashFile(
          Write(Closed(std::string(test::kGroupStart) + "\r\n" + bad + "\r\n")), nullptr, options);
      ASSERT_EQ(result.problem_count, 1u) << column;
      EXPECT_EQ(result.problems[0].what, "not a hex digit at column " + std::to_string(column));
    }

    std::string wrong_checksum = record;
    // Picks a last digit that surely differs from the present one, so the checksum is wrong
    // whatever the record's real value is.
    wrong_checksum.back() = wrong_checksum.back() == '0' ? '1' : '0';
    VerifyResult result =
        VerifyFlashFile(Write(Closed(std::string(test::kGroupStart) + "\r\n" + wrong_checksum + "\r\n")),
                        nullptr, options);
    ASSERT_EQ(result.problem_count, 1u);
    EXPECT_EQ(result.problems[0].what, "record checksum wrong");
    EXPECT_EQ(result.problems[0].expected, record.substr(record.size() - 2));

    // The extra digit makes the length odd, which is found only if the length is added up over the
    // pieces.
    result = VerifyFlashFile(Write(Closed(std::string(test::kGroupStart) + "\r\n" + record + "0\r\n")),
                             nullptr, options);
    ASSERT_EQ(result.problem_count, 1u);
    EXPECT_EQ(result.problems[0].what, "odd number of characters");
    EXPECT_EQ(result.problems[0].found, "143");

    // A record longer than any count field can say.
    const std::string long_line = "S3FF00000000" + std::string(600, 'A');
    result = VerifyFlashFile(Write(Closed(std::string(test::kGroupStart) + "\r\n" + long_line + "\r\n")),
                             nullptr, options);
    ASSERT_EQ(result.problem_count, 1u);
    EXPECT_EQ(result.problems[0].what, "count field wrong");
    // The expected count is in hex and may need three digits: 304 is 130. A count kept in one byte
    // would come out as 30.
    EXPECT_EQ(result.problems[0].expected, "130");  // 304 bytes follow the count field
    EXPECT_EQ(result.problems[0].found, "FF");
  }
}

// The file read with a buffer of 143 bytes, which never holds a 64-byte record and the
// byte after it at once, takes every line the general way: the fast path must agree.
void ExpectSameAsGeneralPath(const std::string& path) {
  ReadingOptions general;
  general.buffer_size = 143;
  // Raised so that the problems themselves are compared, not just the first 20; one of the files
  // has a bad line for each of a record's 142 characters.
  general.listed_problems = 1000;
  const FlashSummary expected = InspectFlashFile(path, nullptr, general);
  const VerifyResult expected_problems = VerifyFlashFile(path, nullptr, general);
  // The first buffer takes the whole file at once. A 64-byte record with CR LF is 144 bytes, and
  // neither 4099 nor 300 is a multiple of that, so records get split at changing places and the
  // fast path has to stop and start again.
  for (std::size_t buffer : {std::size_t{1} << 20, std::size_t{4099}, std::size_t{300}}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    ReadingOptions options = general;
    options.buffer_size = buffer;
    const FlashSummary summary = InspectFlashFile(path, nullptr, options);
    // Compares the whole summary, runs and findings included; the numbers of warnings are printed
    // as a hint when it fails.
    EXPECT_TRUE(summary == expected) << Warnings(summary).size() << " warnings, not "
                                     << Warnings(expected).size();

    const VerifyResult result = VerifyFlashFile(path, nullptr, options);
    EXPECT_EQ(result.problem_count, expected_problems.problem_count);
    // Ends here on different lengths, because the loop indexes both lists.
    ASSERT_EQ(result.problems.size(), expected_problems.problems.size());
    for (std::size_t i = 0; i < result.problems.size(); ++i) {
      const RecordProblem& a = result.problems[i];
      const RecordProblem& b = expected_problems.problems[i];
      EXPECT_EQ(a.line, b.line) << i;
      EXPECT_EQ(a.what, b.what) << i;
      EXPECT_EQ(a.expected, b.expected) << i;
      EXPECT_EQ(a.found, b.found) << i;
    }
  }
}

// Runs of 64-byte records broken by everything the fast path must leave to the general one.
TEST_F(AuditTest, FastPathAgreesWithTheGeneralPath) {
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const std::string good = test::DataRecord(0x00100000, test::StepBytes(64, 9));
  // The last three ends contain an empty line as well, so a record may be followed by something
  // other than the next record. Over 300 records each end comes up 50 times.
  const char* const eols[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r\n", "\n\n"};
  std::string every_eol;
  for (int i = 0; i < 300; ++i) {
    every_eol += test::DataRecord(0x1000 + 64 * static_cast<std::uint32_t>(i), test::StepBytes(64, i)) +
                 eols[i % 6];
  }
  // Two sound records whose line ends fall where a 64-byte record's would.
  const std::string two_in_one = test::DataRecord(0x100, test::StepBytes(30, 1)) + "\r\n" +
                                 test::DataRecord(0x11E, test::StepBytes(26, 2)) + "\r\n";
  // The first record and its line end take 74 + 2 characters and the second 66, which puts the
  // second's line end at index 142, just where that of a 64-byte record would be.
  std::string look_alikes = two_in_one;
  // S3 and 139 zeros are 141 characters, one fewer than a 64-byte record, here and on the next
  // line with a lone CR.
  look_alikes += test::DataRecord(0x100, test::StepBytes(30, 1)) + "\n" + "S3" + std::string(139, '0') + "\n";
  look_alikes += test::DataRecord(0x100, test::StepBytes(30, 1)) + "\r" + "S3" + std::string(139, '0') + "\r";
  // These have the right length and line end but not the type S3, so the length alone must not
  // make them data records.
  for (const char* type : {"S1", "S0", "S7", "s3"}) look_alikes += type + good.substr(2) + "\r\n";
  // A count field of 44 whose record checksum holds.
  const std::string fields = "44" + good.substr(4, 136);
  // 64 data bytes need a count of 45. The checksum is formed over the wrong 44, so it gives no
  // hint and the count itself has to be checked.
  look_alikes += "S3" + fields + RecordChecksum(fields) + "\r\n";
  // An address that is not hex, read up to its bad digit, would run on from the record before.
  look_alikes += g + test::DataRecord(0xFFFFFFD0u, test::StepBytes(64, 3)) + "\r\n" + good.substr(0, 4) +
                 "0010G000" + good.substr(12) + "\r\n" + g;
  // One character too many, then one too few, then a sound record that must be recognised again at
  // once.
  look_alikes += good + "0\r\n" + good.substr(1) + "\r\n" + good + "\r\n";
  std::string bad_digits;
  for (std::size_t pos = 0; pos < good.size(); ++pos) {
    std::string bad = good;
    // Cycles through a letter that is no hex digit, a space, an upper-case letter just past F and
    // a byte above 127. The sound record before each bad line gives the fast path a record to take
    // before it meets the bad one.
    bad[pos] = "x G\xFF"[pos % 4];
    bad_digits += good + "\r\n" + bad + "\r\n";
  }
  std::string runs;
  for (int i = 0; i < 4; ++i) {
    // Four groups of 100 records each, 4000 hex apart, so each begins well beyond the end of the
    // one before.
    runs += g + Records(0x4000 * static_cast<std::uint32_t>(i), test::StepBytes(6400, i), "\r\n");
  }
  const std::string first_run = g + Records(0, test::StepBytes(6400, 1), "\r\n");
  const std::string middle_checksum = FormChecksumRecord(0x1234) + "\r\n";
  // Starts at 1900 hex, which is 6400, the end of the first run. The checksum record placed
  // between the two must not break the part's contiguity, and its bytes belong to the sum that
  // follows.
  const std::string second_run = Records(0x1900, test::StepBytes(6400, 2), "\n");
  const std::string short_run = Records(0, test::StepBytes(640, 1), "\r\n");

  // Some files are deliberately left without a closing record or have text after a 0x1A. Both
  // readings must agree on those findings too, and the last file ends right after a record, with
  // no byte behind it to look at.
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"every line end", Closed(g + every_eol)},
      {"look-alikes", Closed(g + every_eol.substr(0, 1440) + look_alikes + every_eol)},
      {"bad digits at every position", Closed(g + bad_digits)},
      {"groups and gaps", Closed(runs + Records(0x10, test::StepBytes(640, 1), "\r\n") + runs)},
      {"checksum record in the middle", Closed(first_run + middle_checksum + second_run)},
      {"checksum record in the middle, none at the end",
       test::Header() + first_run + middle_checksum + second_run},
      {"0x1A inside a run", Closed(first_run) + "\r\n" + short_run + "\x1A" + short_run},
      {"no line end after the last record", test::Header() + first_run + good},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameAsGeneralPath(Write(c.file));
  }
  // The general path itself is held to the right answers elsewhere; these two close well.
  EXPECT_TRUE(VerifyFlashFile(Write(cases[0].file), nullptr).ok());
  // The checksum record in the middle is not the closing one, and adding its bytes to the running
  // sum is what makes the final record match.
  EXPECT_TRUE(InspectFlashFile(Write(cases[4].file), nullptr).closing.matches());
}

TEST_F(AuditTest, ProgressRisesOnceThroughEachValueTo100) {
  std::string text = std::string(test::kGroupStart) + "\r\n" + Records(0, test::StepBytes(64 * 300, 1), "\r\n");
  const std::string path = Write(Closed(text));
  // Both jobs are held to the same rule on the same file: start at 0, end at 100, and never report
  // a value twice or go back.
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verify" : "info");
    std::vector<int> values;
    const ProgressSink sink = [&](int percent) { values.push_back(percent); };
    if (verify) {
      VerifyFlashFile(path, sink);
    } else {
      InspectFlashFile(path, sink);
    }
    // Guards front() and back() against an empty list, and shows that progress comes during the
    // reading and not just at its two ends.
    ASSERT_GE(values.size(), 10u);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 100);
    // Each value must be strictly higher than the one before; a value may be skipped.
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_LT(values[i - 1], values[i]);
  }
}

}  // namespace
}  // namespace vexmora
