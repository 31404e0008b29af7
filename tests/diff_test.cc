#include "conversion/diff.h"

#include <gtest/gtest.h>

#include <cctype>

#include "conversion/assemble.h"
#include "conversion/records.h"
#include "conversion/split.h"
#include "test_util.h"

namespace vexmora {
namespace {

using test::ByteSum;

constexpr const char* kGroupStart = "S00600004844521B";
constexpr const char* kGroupEnd = "S70500000000FA";

std::string Data(std::size_t size, int seed) {
  std::string data(size, 0);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 13 + seed);
  return data;
}

using test::Group;

std::string Flash(const std::vector<Group>& groups, const std::string& eol = "\r\n",
                  std::size_t record_size = 64) {
  return test::FlashFile(groups, eol, record_size);
}

const std::vector<Group> kGroups = {
    {0x00100000, Data(1000, 1)}, {0x00200000, Data(64, 2)}, {0x00300000, Data(1, 3)}};

class RecordingSink : public DiffSink {
 public:
  void Header(const HeaderDiff& header) override { header_ = header; }
  void Part(const PartDiff& part) override { parts_.push_back(part); }

  HeaderDiff header_;
  std::vector<PartDiff> parts_;
};

class DiffTest : public test::TempDirTest {
 protected:
  DiffSummary Diff(const std::string& a, const std::string& b, const DiffOptions& options = {}) {
    test::WriteFile(Path("a.shx"), a);
    test::WriteFile(Path("b.shx"), b);
    sink_ = RecordingSink();
    return DiffFlashFiles(Path("a.shx"), Path("b.shx"), sink_, nullptr, options);
  }

  RecordingSink sink_;
};

// The parts diff reports are those the split writes, whatever the record layout, and a
// file is the same as its parts assembled again, in either order and with any buffer.
TEST_F(DiffTest, PartsAreTheSplitJobs) {
  const std::string a = test::DataRecord(0x100, Data(64, 1));
  const std::string b = test::DataRecord(0x140, Data(20, 2));
  const std::string g = std::string(kGroupStart) + "\r\n";
  std::string long_line = "S3FF00000400";
  for (int i = 0; i < 700; ++i) long_line += "a5";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"no records", ""},
      {"data before the first group start", a + "\r\n" + g + b + "\r\n"},
      {"other lines and an empty group", g + "S5030003F9\r\n\r\n" + g + g + a + "\r\n"},
      {"group start last", g + a + "\r\n" + g},
      {"records of other sizes, lower case",
       g + b + "\r\n" + "s3 not data\r\n" + "S3070000020001ab\r\n" + a + "\r\n"},
      {"odd length and short records", g + a + "0\r\n" + "S30500000105\r\n" + b + "\r\n"},
      {"LF and lone CR line ends", g + a + "\n" + b + "\r" + a + "\n\r" + b + "\n"},
      {"a data line longer than the buffer", g + a + "\r\n" + long_line + "7\r\n" + b + "\r\n"},
      {"0x1A ends the text", g + a + "\r\n\x1A" + b + "\r\n"},
  };
  for (const auto& c : cases) {
    for (std::size_t buffer : {std::size_t{64}, std::size_t{333}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
      const std::string flash = test::Header() + c.text + "S7054353000064";
      test::WriteFile(Path("fw.shx"), flash);
      const SplitResult split = ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
      ASSERT_TRUE(CreateShxFile(split.list_path, nullptr, nullptr).written);
      const std::string again = test::ReadFile(Path("Extracted Bin/fw.shx"));

      DiffOptions options;
      options.buffer_size = buffer;
      for (bool flash_first : {true, false}) {
        const DiffSummary summary =
            flash_first ? Diff(flash, again, options) : Diff(again, flash, options);
        EXPECT_TRUE(summary.same());
        ASSERT_EQ(sink_.parts_.size(), split.parts.size() - 1);
        for (std::size_t i = 0; i < sink_.parts_.size(); ++i) {
          const PartDiff& part = sink_.parts_[i];
          EXPECT_TRUE(part.same()) << "part " << part.number;
          EXPECT_EQ(part.number, i + 1);
          const DiffPart& side = flash_first ? part.a : part.b;
          EXPECT_EQ(side.address, split.parts[i + 1].address) << "part " << part.number;
          EXPECT_EQ(side.bytes, split.parts[i + 1].size) << "part " << part.number;
        }
        EXPECT_EQ(summary.a.parts, split.parts.size() - 1);
      }
    }
  }
}

// A data record line read in pieces gives the bytes of the whole line, wherever the
// pieces end.
TEST_F(DiffTest, DataLinesInPieces) {
  const std::string record = test::DataRecord(0x1000, Data(64, 5));
  const std::string text = std::string(kGroupStart) + "\r\n" + record + record.substr(12) +
                           record.substr(12, 117) + "\r\n" + record + "0\r\n";
  const std::string flash = test::Header() + text + "S7054353000064";
  test::WriteFile(Path("fw.shx"), flash);
  const SplitResult split = ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  ASSERT_EQ(split.parts.size(), 2u);
  ASSERT_EQ(split.parts[1].size, 188u + 65);
  ASSERT_TRUE(CreateShxFile(split.list_path, nullptr, nullptr).written);
  const std::string again = test::ReadFile(Path("Extracted Bin/fw.shx"));
  for (std::size_t buffer = 64; buffer <= 200; ++buffer) {
    SCOPED_TRACE(buffer);
    DiffOptions options;
    options.buffer_size = buffer;
    EXPECT_TRUE(Diff(flash, again, options).same());
    ASSERT_EQ(sink_.parts_.size(), 1u);
    EXPECT_EQ(sink_.parts_[0].a.bytes, split.parts[1].size);
  }
}

// The same differences are found whether the two files' records line up or not.
TEST_F(DiffTest, RangesWhateverTheLayout) {
  using R = std::vector<DiffRange>;
  const struct {
    const char* name;
    std::vector<std::size_t> changed;  // offsets in part 1
    R ranges;
  } cases[] = {
      {"one byte in the middle", {500}, {{500, 500, 1}}},
      {"first and last byte", {0, 999}, {{0, 0, 1}, {999, 999, 1}}},
      {"15 equal bytes between: one range", {10, 26}, {{10, 26, 2}}},
      {"16 equal bytes between: two ranges", {10, 27}, {{10, 10, 1}, {27, 27, 1}}},
      {"a stretch across records", {60, 61, 62, 63, 64, 65, 80}, {{60, 80, 7}}},
      {"a chain of near ones", {100, 110, 120, 130, 200}, {{100, 130, 4}, {200, 200, 1}}},
  };
  const struct {
    const char* name;
    std::string eol;
    std::size_t record_size;
  } layouts[] = {{"same layout", "\r\n", 64}, {"LF", "\n", 64}, {"32-byte records", "\r\n", 32}};
  for (const auto& c : cases) {
    for (const auto& layout : layouts) {
      SCOPED_TRACE(std::string(c.name) + ", " + layout.name);
      std::vector<Group> groups = kGroups;
      for (std::size_t offset : c.changed) groups[0].data[offset] ^= 0x5A;
      const DiffSummary summary =
          Diff(Flash(kGroups), Flash(groups, layout.eol, layout.record_size));
      EXPECT_FALSE(summary.same());
      EXPECT_EQ(summary.parts_differ, 1u);
      ASSERT_EQ(sink_.parts_.size(), 3u);
      const PartDiff& part = sink_.parts_[0];
      ASSERT_EQ(part.ranges.size(), c.ranges.size());
      for (std::size_t i = 0; i < c.ranges.size(); ++i) {
        EXPECT_EQ(part.ranges[i].first, c.ranges[i].first) << i;
        EXPECT_EQ(part.ranges[i].last, c.ranges[i].last) << i;
        EXPECT_EQ(part.ranges[i].differing_bytes, c.ranges[i].differing_bytes) << i;
      }
      EXPECT_EQ(part.range_count, c.ranges.size());
      EXPECT_EQ(part.differing_bytes, c.changed.size());
      EXPECT_EQ(summary.differing_bytes, c.changed.size());
      EXPECT_TRUE(sink_.parts_[1].same());
      EXPECT_TRUE(sink_.parts_[2].same());
    }
  }
}

TEST_F(DiffTest, LengthsAddressesAndMissingParts) {
  std::vector<Group> longer = kGroups;
  longer[1].data += Data(70, 9);
  std::vector<Group> moved = kGroups;
  moved[1].address = 0x00280000;
  std::vector<Group> fewer(kGroups.begin(), kGroups.begin() + 2);

  DiffSummary summary = Diff(Flash(kGroups), Flash(longer));
  ASSERT_EQ(sink_.parts_.size(), 3u);
  EXPECT_EQ(sink_.parts_[1].a.bytes, 64u);
  EXPECT_EQ(sink_.parts_[1].b.bytes, 134u);
  EXPECT_EQ(sink_.parts_[1].added_bytes, 70u);
  EXPECT_EQ(sink_.parts_[1].common_bytes(), 64u);
  EXPECT_EQ(sink_.parts_[1].range_count, 0u);
  EXPECT_EQ(summary.added_bytes, 70u);
  summary = Diff(Flash(longer), Flash(kGroups));
  EXPECT_EQ(sink_.parts_[1].removed_bytes, 70u);
  EXPECT_EQ(summary.removed_bytes, 70u);

  summary = Diff(Flash(kGroups), Flash(moved));
  ASSERT_EQ(sink_.parts_.size(), 3u);
  EXPECT_TRUE(sink_.parts_[1].address_differs);
  EXPECT_EQ(sink_.parts_[1].a.address_value, 0x00200000u);
  EXPECT_EQ(sink_.parts_[1].b.address_value, 0x00280000u);
  EXPECT_EQ(sink_.parts_[1].range_count, 0u);
  EXPECT_EQ(summary.parts_differ, 1u);

  summary = Diff(Flash(kGroups), Flash(fewer));
  ASSERT_EQ(sink_.parts_.size(), 3u);
  EXPECT_TRUE(sink_.parts_[2].a.present);
  EXPECT_FALSE(sink_.parts_[2].b.present);
  EXPECT_EQ(sink_.parts_[2].removed_bytes, 1u);
  EXPECT_EQ(summary.b.parts, 2u);
  summary = Diff(Flash(fewer), Flash(kGroups));
  EXPECT_FALSE(sink_.parts_[2].a.present);
  EXPECT_EQ(sink_.parts_[2].added_bytes, 1u);
  EXPECT_EQ(summary.parts_differ, 1u);

  // An address in lower case is placed where the upper-case one is.
  std::string lower = Flash(kGroups);
  const std::size_t at = lower.find("S3450010");
  lower.replace(at + 4, 8, "0010000a");
  std::vector<Group> upper = kGroups;
  upper[0].address = 0x0010000A;
  summary = Diff(Flash(upper), lower);
  EXPECT_EQ(sink_.parts_[0].a.address, "0010000A");
  EXPECT_EQ(sink_.parts_[0].b.address, "0010000a");
  EXPECT_FALSE(sink_.parts_[0].address_differs);
  EXPECT_TRUE(summary.same());
}

// Files with the same header, parts and addresses are the same; only files that are
// byte for byte alike as the line rules read them are identical.
TEST_F(DiffTest, SameAndIdentical) {
  const std::string base = Flash(kGroups);
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = base;
    const std::size_t at = text.find(from, 8172);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Files of the same size with one CR LF among LF line ends, each in another place:
  // after the group start or the group end, or after the second or third data record.
  const auto crlf_after = [](std::size_t line) {
    std::string text = Flash(kGroups, "\n");
    std::size_t at = 8172;
    for (std::size_t i = 0; i <= line; ++i) at = text.find('\n', at) + 1;
    return text.replace(at - 1, 1, "\r\n");
  };
  // The second data record, which the first's address does not hang on.
  const std::size_t record = base.find("S345", base.find("S345", 8172) + 1);
  std::string lower = base;
  for (std::size_t i = record + 2; i < record + 142; ++i) {
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
  }
  std::string long_lines = Flash({{0, Data(600, 4)}});
  long_lines.insert(8172, std::string(5000, 'x') + "\r\n");
  const struct {
    const char* name;
    std::string a, b;
    bool identical;
    std::size_t buffer;
  } cases[] = {
      {"the same bytes", base, base, true, 1 << 20},
      {"the same bytes, long lines in pieces", long_lines, long_lines, true, 64},
      // The line rules read nothing after a 0x1A.
      {"other bytes after a 0x1A", base + "\x1A" "abc", base + "\x1A" "xyz", true, 1 << 20},
      {"LF line ends", base, Flash(kGroups, "\n"), false, 1 << 20},
      {"a CR LF elsewhere, the same size", crlf_after(0), crlf_after(16), false, 1 << 20},
      {"a CR LF elsewhere, lines in pieces", crlf_after(0), crlf_after(16), false, 64},
      {"a CR LF after another record", crlf_after(2), crlf_after(3), false, 1 << 20},
      {"32-byte records", base, Flash(kGroups, "\r\n", 32), false, 1 << 20},
      {"hex digits in lower case", base, lower, false, 1 << 20},
      {"another entry address", base, with(kGroupEnd, "S70500000001F9"), false, 1 << 20},
      {"a record checksum not hex", base,
       base.substr(0, record + 140) + "ZZ" + base.substr(record + 142), false, 1 << 20},
      {"an empty line more", base, with(kGroupEnd, std::string("\r\n") + kGroupEnd), false,
       1 << 20},
      {"another closing sum", base, base.substr(0, base.size() - 14) + FormChecksumRecord(7),
       false, 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiffOptions options;
    options.buffer_size = c.buffer;
    const DiffSummary summary = Diff(c.a, c.b, options);
    EXPECT_TRUE(summary.same());
    EXPECT_EQ(summary.identical, c.identical);
    EXPECT_EQ(summary.parts_differ, 0u);
  }
}

TEST_F(DiffTest, HeaderAndClosingRecords) {
  std::string b = Flash(kGroups);
  for (std::size_t offset : {0u, 16u, 17u, 100u, 8171u}) b[offset] = static_cast<char>(~b[offset]);
  DiffOptions options;
  options.listed_header_bytes = 3;
  DiffSummary summary = Diff(Flash(kGroups), b, options);
  EXPECT_FALSE(summary.same());
  EXPECT_FALSE(summary.header_same);
  EXPECT_EQ(summary.header_differing_bytes, 5u);
  EXPECT_EQ(summary.parts_differ, 0u);
  ASSERT_EQ(sink_.header_.first.size(), 3u);
  EXPECT_EQ(sink_.header_.first[2].offset, 17u);
  EXPECT_EQ(sink_.header_.first[2].a, static_cast<std::uint8_t>(test::Header()[17]));
  EXPECT_EQ(sink_.header_.first[2].b, static_cast<std::uint8_t>(~test::Header()[17]));
  // Each closing record is held to its own file's sum.
  EXPECT_TRUE(summary.a.closing.matches());
  EXPECT_FALSE(summary.b.closing.matches());
  EXPECT_EQ(summary.b.closing.recorded_sum, summary.a.closing.sum);
  EXPECT_EQ(summary.b.closing.sum, ByteSum(b.substr(0, b.size() - 14)) & 0xFFFF);

  summary = Diff(Flash(kGroups), Flash(kGroups).substr(0, Flash(kGroups).size() - 14));
  EXPECT_TRUE(summary.same());
  EXPECT_TRUE(summary.a.closing.present);
  EXPECT_FALSE(summary.b.closing.present);
}

TEST_F(DiffTest, ListsTheFirstRangesAndCountsTheRest) {
  std::vector<Group> groups = kGroups;
  for (std::size_t offset = 0; offset < 1000; offset += 100) groups[0].data[offset] ^= 1;
  DiffOptions options;
  options.listed_ranges = 4;
  const DiffSummary summary = Diff(Flash(kGroups), Flash(groups), options);
  const PartDiff& part = sink_.parts_[0];
  ASSERT_EQ(part.ranges.size(), 4u);
  EXPECT_EQ(part.ranges[3].first, 300u);
  EXPECT_EQ(part.range_count, 10u);
  EXPECT_EQ(summary.ranges, 10u);
  EXPECT_EQ(summary.differing_bytes, 10u);
}

TEST_F(DiffTest, FailuresNameTheirFile) {
  const std::string good = Flash(kGroups);
  std::string bad_pair = good;
  bad_pair[bad_pair.find("S30600300000") + 12] = 'G';
  test::WriteFile(Path("good.shx"), good);
  test::WriteFile(Path("short.shx"), good.substr(0, 8171));
  test::WriteFile(Path("bad.shx"), bad_pair);
  const struct {
    const char* a;
    const char* b;
    std::string_view message;
    const char* path;
  } cases[] = {
      {"missing.shx", "good.shx", kFileNotFound, "missing.shx"},
      {"good.shx", "missing.shx", kFileNotFound, "missing.shx"},
      {"good.shx", "short.shx", kReadBeyondEnd, "short.shx"},
      {"bad.shx", "good.shx", "'$G3' is not a valid integer value", "bad.shx"},
      {"good.shx", "bad.shx", "'$G3' is not a valid integer value", "bad.shx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    RecordingSink sink;
    EXPECT_FILE_ERROR_AT(DiffFlashFiles(Path(c.a), Path(c.b), sink, nullptr), c.message, Path(c.path));
  }
}

// For an answer only, reading ends at the first difference: a bad pair after it is
// never reached.
TEST_F(DiffTest, StopsAtTheFirstDifference) {
  std::vector<Group> groups = kGroups;
  groups[0].data[5] ^= 1;
  std::string b = Flash(groups);
  b[b.find("S30600300000") + 12] = 'G';
  DiffOptions options;
  options.stop_at_first_difference = true;
  const DiffSummary summary = Diff(Flash(kGroups), b, options);
  EXPECT_FALSE(summary.same());
  EXPECT_TRUE(summary.stopped_early);
  EXPECT_TRUE(sink_.parts_.empty());
  EXPECT_THROW(Diff(Flash(kGroups), b), FileError);

  options.stop_at_first_difference = true;
  EXPECT_TRUE(Diff(Flash(kGroups), Flash(kGroups, "\n"), options).same());
}

TEST_F(DiffTest, ProgressRisesToAHundred) {
  std::vector<Group> big = {{0, Data(64 * 2000, 7)}};
  test::WriteFile(Path("a.shx"), Flash(big));
  test::WriteFile(Path("b.shx"), Flash(big, "\n"));
  std::vector<int> sent;
  RecordingSink sink;
  DiffFlashFiles(Path("a.shx"), Path("b.shx"), sink, [&](int percent) { sent.push_back(percent); });
  ASSERT_GE(sent.size(), 10u);
  EXPECT_EQ(sent.front(), 0);
  EXPECT_EQ(sent.back(), 100);
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GT(sent[i], sent[i - 1]) << i;
}

}  // namespace
}  // namespace vexmora
