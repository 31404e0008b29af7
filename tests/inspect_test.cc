#include "conversion/reading/inspect.h"

#include <gtest/gtest.h>

#include "conversion/format/list_file.h"
#include "conversion/format/records.h"
#include "conversion/jobs/assemble.h"
#include "conversion/jobs/split.h"
#include "conversion/jobs/verify.h"
#include "test_util.h"

namespace vexmora {
namespace {

using test::ByteSum;
using test::Closed;
using test::DataRecords;
using test::ExpectParts;

class InspectTest : public test::FlashFileDirTest {};

// A file from the assemble job itself: its checksum record must match, its records verify.
TEST_F(InspectTest, FileFromTheAssembleJob) {
  test::WriteFile(Path("fw0.bin"), test::Header());
  test::WriteFile(Path("fw1.bin"), test::StepBytes(130, 1));
  test::WriteFile(Path("fw2.bin"), "");
  test::WriteFile(Path("fw3.bin"), test::StepBytes(64, 3));
  WriteListFile(Path("fw.lst"), {"File: 1", "Addr: 00100000", "File: 2", "Addr: 00200000",
                                 "File: 3", "Addr: ffffffc0"});
  ASSERT_TRUE(CreateShxFile(Path("fw.lst"), nullptr, nullptr).written);

  const FlashSummary summary = InspectFlashFile(Path("fw.shx"), nullptr);
  EXPECT_EQ(summary.header_size, 8172u);
  ExpectParts(summary, {{1, "00100000", 130, 3, true, 0x00100082},
                        {2, "", 0, 0, true, 0},
                        {3, "FFFFFFC0", 64, 1, true, 0x100000000}});
  EXPECT_EQ(summary.other_lines, 3u);  // two group end records and the checksum record
  EXPECT_TRUE(summary.closing.present);
  EXPECT_TRUE(summary.closing.matches());
  EXPECT_EQ(summary.closing.sum, summary.closing.recorded_sum);

  const VerifyResult result = VerifyFlashFile(Path("fw.shx"), nullptr);
  EXPECT_TRUE(result.ok()) << result.problems.front().line << ": " << result.problems.front().what;
}

// Every line end reads alike, and what may follow the checksum record (a line end,
// empty lines, a 0x1A with anything after it) leaves the sum before it unchanged.
TEST_F(InspectTest, LineEndsAndWhatFollowsTheChecksumRecord) {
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
    const std::string text = test::kGroupStart + c.eol + DataRecords(0x1000, test::StepBytes(100, 1), c.eol) +
                             test::kGroupEnd + c.eol + test::kGroupStart + c.eol +
                             DataRecords(0x2000, test::StepBytes(5, 2), c.eol);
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
TEST_F(InspectTest, PartsMatchTheSplitJob) {
  const std::string a = test::DataRecord(0x10, test::StepBytes(3, 1));
  const std::string b = test::DataRecord(0x20, test::StepBytes(4, 2));
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  // Runs of 64-byte records, which the split and info take the fast way, with every break
  // of contiguity the fast way must hand to the slow one.
  std::string lower = DataRecords(0x00ABCD00, test::StepBytes(64 * 3, 4), "\r\n");
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t at = 0; (at = lower.find("s3", at)) != std::string::npos; ++at) lower[at] = 'S';
  const std::string runs = g + DataRecords(0x1000, test::StepBytes(64 * 20, 1), "\r\n") +
                           DataRecords(0x2000, test::StepBytes(64 * 20, 2), "\n") + g + lower + g +
                           DataRecords(0xFFFFFF40u, test::StepBytes(64 * 4, 3), "\r\n") + g +
                           DataRecords(0x5000, test::StepBytes(64 * 3, 5), "\r\n") +
                           DataRecords(0x5000, test::StepBytes(64, 6), "\r\n");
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
    const std::string path = Write(c.closed ? Closed(c.text) : test::Header() + c.text);
    const FlashSummary summary = InspectFlashFile(path, nullptr);
    const SplitResult split = ExtractBinFiles(path, nullptr, nullptr);
    ASSERT_EQ(summary.parts.size(), c.parts);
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
TEST_F(InspectTest, RunsOfAddressesAndEveryBreak) {
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const std::string text =
      g + DataRecords(0x1000, test::StepBytes(128, 1), "\r\n") +            // 1000-107F, lines 2-3
      DataRecords(0x1090, test::StepBytes(64, 2), "\r\n") +                 // a gap of 16: 1090-10CF, line 4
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
  EXPECT_EQ(one.gaps, 2u);
  EXPECT_EQ(one.overlaps, 1u);
  EXPECT_EQ(summary.parts[1].runs, (std::vector<DataRun>{{'2', 0x200000, 0x200008, 2, 12}}));
  const std::vector<std::string> warnings = Warnings(summary);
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
TEST_F(InspectTest, OtherLinesByKind) {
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

TEST_F(InspectTest, ContiguityAndEndAddress) {
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const struct {
    const char* name;
    std::string records;
    test::ExpectedPart part;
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
TEST_F(InspectTest, DataPairsThatAreNotHex) {
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const std::string full = test::DataRecord(0x100, test::StepBytes(64, 1));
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

TEST_F(InspectTest, ChecksumRecordStates) {
  const std::string body =
      test::Header() + test::kGroupStart + "\r\n" + test::DataRecord(0, "ab") + "\r\n";
  const std::uint16_t sum = static_cast<std::uint16_t>(ByteSum(body));

  FlashSummary summary = InspectFlashFile(Write(body + FormChecksumRecord(sum + 1)), nullptr);
  EXPECT_TRUE(summary.closing.present);
  EXPECT_TRUE(summary.closing.sum_readable);
  EXPECT_FALSE(summary.closing.matches());
  EXPECT_EQ(summary.closing.sum, sum);
  EXPECT_EQ(summary.closing.recorded_sum, static_cast<std::uint16_t>(sum + 1));

  // A group end record has the checksum record's length but not its address.
  summary = InspectFlashFile(Write(body + test::kGroupEnd), nullptr);
  EXPECT_FALSE(summary.closing.present);
  summary = InspectFlashFile(
      Write(body + FormChecksumRecord(sum) + "\r\n" + test::DataRecord(0, "c")), nullptr);
  EXPECT_FALSE(summary.closing.present);
  summary = InspectFlashFile(Write(body + "S705435308X0CD"), nullptr);
  EXPECT_TRUE(summary.closing.present);
  EXPECT_FALSE(summary.closing.sum_readable);
  EXPECT_FALSE(summary.closing.matches());
}

TEST_F(InspectTest, FileFailuresAreTheSplitJobs) {
  EXPECT_FILE_ERROR(InspectFlashFile(Path("missing.shx"), nullptr), kFileNotFound);
  EXPECT_FILE_ERROR(VerifyFlashFile(Path("missing.shx"), nullptr), kFileNotFound);
  const std::string short_file = Write(test::Header().substr(0, 8171));
  EXPECT_FILE_ERROR(InspectFlashFile(short_file, nullptr), kReadBeyondEnd);
  EXPECT_FILE_ERROR(VerifyFlashFile(short_file, nullptr), kReadBeyondEnd);
}
TEST_F(InspectTest, ProgressRisesOnceThroughEachValueTo100) {
  std::string text = std::string(test::kGroupStart) + "\r\n" + DataRecords(0, test::StepBytes(64 * 300, 1), "\r\n");
  const std::string path = Write(Closed(text));
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verify" : "info");
    std::vector<int> values;
    const ProgressSink sink = [&](int percent) { values.push_back(percent); };
    if (verify) {
      VerifyFlashFile(path, sink);
    } else {
      InspectFlashFile(path, sink);
    }
    ASSERT_GE(values.size(), 10u);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 100);
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_LT(values[i - 1], values[i]);
  }
}

}  // namespace
}  // namespace vexmora
