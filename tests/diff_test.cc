#include "conversion/jobs/diff.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>

#include "conversion/format/records.h"
#include "conversion/jobs/assemble.h"
#include "conversion/jobs/split.h"
#include "test_util.h"

namespace vexmora {
namespace {

using test::ByteSum;
using test::Group;

// The defaults give the plain layout that the tests vary from: CR LF line ends and 64 data bytes a
// record. The text is the 8,172 header bytes, then the groups, then a closing record of 14
// characters with no line end, which is why tests cut 14 off the end to remove or replace it.
std::string Flash(const std::vector<Group>& groups, const std::string& eol = "\r\n",
                  std::size_t record_size = 64) {
  return test::FlashFile(groups, eol, record_size);
}

// The sizes are chosen for their records: 1000 bytes fill fifteen records of 64 and leave one of
// 40, 64 bytes fill exactly one, and a single byte makes the short S306 record that other tests
// search for. The addresses lie far apart, so a group can grow or move without meeting its
// neighbour.
const std::vector<Group> kGroups = {
    {0x00100000, test::StepBytes(1000, 1)}, {0x00200000, test::StepBytes(64, 2)}, {0x00300000, test::StepBytes(1, 3)}};

// Keeps copies in the order they arrive, so that tests can index the pairs. A second header would
// replace the first, while parts pile up until the sink is replaced.
class RecordingSink : public DiffSink {
 public:
  void Header(const HeaderDiff& header) override { header_ = header; }
  void Part(const PartDiff& part) override { parts_.push_back(part); }

  HeaderDiff header_;
  std::vector<PartDiff> parts_;
};

class DiffTest : public test::TempDirTest {
 protected:
  // Side A is the first argument and side B the second, which decides whether a byte counts as
  // removed or added. Replacing the sink drops the pairs of an earlier call, so a reference into
  // parts_ must not be kept across calls.
  DiffSummary Diff(const std::string& a, const std::string& b, const DiffOptions& options = {}) {
    test::WriteFile(Path("a.shx"), a);
    test::WriteFile(Path("b.shx"), b);
    sink_ = RecordingSink();
    return DiffFlashFiles(Path("a.shx"), Path("b.shx"), sink_, nullptr, options);
  }

  RecordingSink sink_;
};

// A file whose records follow each other is the same as its parts assembled again, in
// either order and with any buffer, each pair of parts being one part of each.
TEST_F(DiffTest, AssembledAgainIsTheSame) {
  // The 64 bytes from 0x100 end at 0x13F, so the second record at 0x140 follows without a gap.
  // That matters because the assembled file closes gaps, which would make a real difference.
  const std::string a = test::DataRecord(0x100, test::StepBytes(64, 1));
  const std::string b = test::DataRecord(0x140, test::StepBytes(20, 2));
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  // After the 12 characters of type, count and address come 1400 data digits, and the case adds
  // one last digit, 1413 characters in all. The line then holds (1413 - 13) / 2 = 700 bytes, so
  // the next record has to start at 0x140 + 700 = 0x3FC.
  std::string long_line = "S3FF00000140";
  for (int i = 0; i < 700; ++i) long_line += "a5";
  std::string lower = test::DataRecord(0x140, test::StepBytes(20, 3));
  // Starts at 2 to leave the S3 in upper case: a line that begins with s3 is not a data record, as
  // another line of the same case shows.
  for (std::size_t i = 2; i < lower.size(); ++i) {
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"no records", ""},
      {"data before the first group start", a + "\r\n" + g + b + "\r\n"},
      {"other lines and an empty group", g + "S5030003F9\r\n\r\n" + g + g + a + "\r\n"},
      {"group start last", g + a + "\r\n" + g},
      {"records of other sizes, lower case", g + a + "\r\n" + "s3 not data\r\n" + lower + "\r\n" +
                                                 test::DataRecord(0x154, test::StepBytes(3, 4)) + "\r\n"},
      {"LF and lone CR line ends", g + a + "\n" + b + "\r"},
      {"a data line longer than the buffer",
       g + a + "\r\n" + long_line + "7\r\n" + test::DataRecord(0x3FC, test::StepBytes(20, 2)) + "\r\n"},
      {"0x1A ends the text", g + a + "\r\n\x1A" + b + "\r\n"},
  };
  for (const auto& c : cases) {
    // A full record line has 142 characters, so a buffer of 64 cuts it twice and one of 333 cuts
    // at uneven places, while the largest takes these files whole.
    for (std::size_t buffer : {std::size_t{64}, std::size_t{333}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
      // The closing record is the same text in each case, whatever the bytes before it add up to.
      // This does no harm here, since a closing sum has no say in same().
      const std::string flash = test::Header() + c.text + "S7054353000064";
      test::WriteFile(Path("fw.shx"), flash);
      // The split writes the parts and their list to the folder "Extracted Bin", and the assemble
      // builds a flash file beside that list. The order matters: the second call needs the list
      // path that the first one returns.
      const SplitResult split = ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
      ASSERT_TRUE(CreateShxFile(split.list_path, nullptr, nullptr).written);
      const std::string again = test::ReadFile(Path("Extracted Bin/fw.shx"));

      DiffOptions options;
      options.buffer_size = buffer;
      for (bool flash_first : {true, false}) {
        const DiffSummary summary =
            flash_first ? Diff(flash, again, options) : Diff(again, flash, options);
        EXPECT_TRUE(summary.same());
        EXPECT_TRUE(summary.one_pass);
        std::size_t with_data = 0;
        // Part 0 is the header, so counting starts at 1. A group without data makes a part of size
        // 0, which is never handed to the sink and must not be expected there.
        for (std::size_t i = 1; i < split.parts.size(); ++i) with_data += split.parts[i].size > 0;
        ASSERT_EQ(sink_.parts_.size(), with_data);
        for (const PartDiff& pair : sink_.parts_) {
          EXPECT_TRUE(pair.same());
          ASSERT_EQ(pair.a.size(), 1u);
          ASSERT_EQ(pair.b.size(), 1u);
          // Picks the side that came from the file that was split, whichever way round the two
          // were compared. Its number can index split.parts directly because the header takes
          // place 0 there.
          const DiffPart& side = flash_first ? pair.a[0] : pair.b[0];
          EXPECT_EQ(side.address, split.parts[side.number].address) << "part " << side.number;
          EXPECT_EQ(side.bytes, split.parts[side.number].size) << "part " << side.number;
        }
        // On the second turn side A is the assembled file, so this also checks that empty parts
        // survive the assemble and are counted in the summary, although the sink does not get
        // them.
        EXPECT_EQ(summary.a.parts, split.parts.size() - 1);
      }
    }
  }
}

// A part whose records leave a gap is a different flash file once split and assembled:
// the data after the gap moves down.
TEST_F(DiffTest, AGapClosedByTheAssembleIsADifference) {
  // The first record covers 0x1000 to 0x103F and the second starts at 0x1080, leaving 64 addresses
  // unwritten.
  const std::string text = test::Header() + test::kGroupStart + "\r\n" +
                           test::DataRecord(0x1000, test::StepBytes(64, 1)) + "\r\n" +
                           test::DataRecord(0x1080, test::StepBytes(16, 2)) + "\r\nS7054353000064";
  test::WriteFile(Path("fw.shx"), text);
  const SplitResult split = ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  ASSERT_TRUE(CreateShxFile(split.list_path, nullptr, nullptr).written);
  const DiffSummary summary = Diff(text, test::ReadFile(Path("Extracted Bin/fw.shx")));
  EXPECT_FALSE(summary.same());
  ASSERT_EQ(sink_.parts_.size(), 1u);
  // Split into one part of 80 bytes and assembled from 0x1000, the last 16 bytes land at 0x1040 to
  // 0x104F in B. They count as bytes only B writes there and only A writes at 0x1080, not as a
  // moved block.
  const std::vector<DiffRange> ranges = {{DiffRange::Kind::kOnlyB, 0x1040, 0x104F, 16},
                                         {DiffRange::Kind::kOnlyA, 0x1080, 0x108F, 16}};
  EXPECT_EQ(sink_.parts_[0].ranges, ranges);
}

// Bytes appended to a part that run into the next part's addresses are overwritten on the
// flash: the image is the same, and the file that holds them says so.
TEST_F(DiffTest, BytesUnderALaterPartAreSaid) {
  const std::string one = test::StepBytes(0x200, 1);
  const std::string two = test::StepBytes(0x100, 2);
  const DiffSummary summary = Diff(Flash({{0x1000, one}, {0x1200, two}}), Flash({{0x1000, one + "edit"}, {0x1200, two}}));
  EXPECT_TRUE(summary.same());
  EXPECT_TRUE(summary.a.warnings.empty());
  EXPECT_EQ(summary.b.warnings,
            (std::vector<std::string>{"part 1 (00001000-00001203) and part 2 (00001200-000012FF) overlap at "
                                      "00001200-00001203: the later one is what the flash keeps"}));
}

// A data record line read in pieces gives the bytes of the whole line, wherever the
// pieces end.
TEST_F(DiffTest, DataLinesInPieces) {
  const std::string record = test::DataRecord(0x1000, test::StepBytes(64, 5));
  // Drops type, count and address from the repeats, so their data and checksum digits simply
  // lengthen the line. It has 142 + 130 + 117 = 389 characters, an odd number.
  const std::string line = record + record.substr(12) + record.substr(12, 117);
  // Of the 377 digits after the address, 376 make 188 data bytes and the last one is left over.
  // The same sum gives 64 for a normal line of 142 characters, where the two checksum digits are
  // what is dropped.
  const std::size_t bytes = (line.size() - 13) / 2;
  // An odd line after it: its checksum becomes a data byte.
  const std::string odd = test::DataRecord(0x1000 + static_cast<std::uint32_t>(bytes), test::StepBytes(64, 6)) + "0";
  // The digits that must count as data: 376 of the first line and 130 of the second, which is 64
  // bytes and the checksum. Decoded, they are 253 bytes.
  const std::string text = line.substr(12, 2 * bytes) + odd.substr(12, 130);
  std::string image(text.size() / 2, '\0');
  DecodeHexPairs(text.data(), image.size(), reinterpret_cast<std::uint8_t*>(image.data()));
  const std::string flash = test::Header() + test::kGroupStart + "\r\n" + line + "\r\n" + odd +
                            "\r\nS7054353000064";
  // The same 253 bytes in ordinary records give a reference that does not depend on how overlong
  // lines are read.
  const std::string records = Flash({{0x1000, image}});
  // Stepping the size by one moves the cuts through the line, so they fall inside a pair of digits
  // as well as between two pairs.
  for (std::size_t buffer = 64; buffer <= 200; ++buffer) {
    SCOPED_TRACE(buffer);
    DiffOptions options;
    options.buffer_size = buffer;
    const DiffSummary summary = Diff(flash, records, options);
    EXPECT_EQ(summary.differing_bytes + summary.added_bytes + summary.removed_bytes, 0u);
    ASSERT_EQ(sink_.parts_.size(), 1u);
    EXPECT_EQ(sink_.parts_[0].a[0].bytes, bytes + 65);
  }
}

// The same differences are found whether the two files' records line up or not.
TEST_F(DiffTest, RangesWhateverTheLayout) {
  // Differing bytes join one range while fewer than 16 equal bytes lie between them, and the count
  // leaves the equal ones out. In the stretch across records, 60 to 65 and 80 differ with 14 equal
  // bytes between: the range is 60 to 80, with 7 differing bytes. The limit applies from one
  // differing byte to the next, so a chain of near ones can grow longer than 16.
  const struct {
    const char* name;
    std::vector<std::size_t> changed;  // offsets in part 1
    std::vector<std::array<std::uint64_t, 3>> ranges;  // first, last, differing bytes
  } cases[] = {
      {"one byte in the middle", {500}, {{500, 500, 1}}},
      {"first and last byte", {0, 999}, {{0, 0, 1}, {999, 999, 1}}},
      {"15 equal bytes between: one range", {10, 26}, {{10, 26, 2}}},
      {"16 equal bytes between: two ranges", {10, 27}, {{10, 10, 1}, {27, 27, 1}}},
      {"a stretch across records", {60, 61, 62, 63, 64, 65, 80}, {{60, 80, 7}}},
      {"a chain of near ones", {100, 110, 120, 130, 200}, {{100, 130, 4}, {200, 200, 1}}},
  };
  // The layout is given to file B alone, so the last two make its records or line ends fall out of
  // step with those of A.
  const struct {
    const char* name;
    std::string eol;
    std::size_t record_size;
  } layouts[] = {{"same layout", "\r\n", 64}, {"LF", "\n", 64}, {"32-byte records", "\r\n", 32}};
  for (const auto& c : cases) {
    for (const auto& layout : layouts) {
      SCOPED_TRACE(std::string(c.name) + ", " + layout.name);
      std::vector<Group> groups = kGroups;
      // Exclusive or with a value other than zero changes the byte whatever it was, so the number
      // of offsets is the number of differing bytes.
      for (std::size_t offset : c.changed) groups[0].data[offset] ^= 0x5A;
      const DiffSummary summary =
          Diff(Flash(kGroups), Flash(groups, layout.eol, layout.record_size));
      EXPECT_FALSE(summary.same());
      EXPECT_EQ(summary.parts_differ, 1u);
      ASSERT_EQ(sink_.parts_.size(), 3u);
      const PartDiff& part = sink_.parts_[0];
      std::vector<DiffRange> ranges;
      for (const auto& [first, last, count] : c.ranges) {
        // Ranges are reported as flash addresses, not as offsets in the part, hence the start of
        // group 1 is added.
        ranges.push_back({DiffRange::Kind::kDiffer, 0x00100000 + first, 0x00100000 + last, count});
      }
      EXPECT_EQ(part.ranges, ranges);
      EXPECT_EQ(part.range_count, c.ranges.size());
      EXPECT_EQ(part.differing_bytes, c.changed.size());
      EXPECT_EQ(summary.differing_bytes, c.changed.size());
      // Equal parts reach the sink too, which is why three pairs are expected when one differs.
      EXPECT_TRUE(sink_.parts_[1].same());
      EXPECT_TRUE(sink_.parts_[2].same());
    }
  }
}

// Parts pair by the addresses they write, not by their numbers.
TEST_F(DiffTest, PartsPairByAddress) {
  using K = DiffRange::Kind;
  std::vector<Group> longer = kGroups;
  // The part grows from 64 to 134 bytes, and the 70 new ones take 0x200040 to 0x200085. They are
  // added seen from A to B, and removed once the files change places.
  longer[1].data += test::StepBytes(70, 9);
  DiffSummary summary = Diff(Flash(kGroups), Flash(longer));
  ASSERT_EQ(sink_.parts_.size(), 3u);
  EXPECT_EQ(sink_.parts_[1].a[0].bytes, 64u);
  EXPECT_EQ(sink_.parts_[1].b[0].bytes, 134u);
  EXPECT_EQ(sink_.parts_[1].ranges, (std::vector<DiffRange>{{K::kOnlyB, 0x200040, 0x200085, 70}}));
  EXPECT_EQ(summary.added_bytes, 70u);
  EXPECT_FALSE(summary.group_starts_differ);
  summary = Diff(Flash(longer), Flash(kGroups));
  EXPECT_EQ(sink_.parts_[1].ranges, (std::vector<DiffRange>{{K::kOnlyA, 0x200040, 0x200085, 70}}));
  EXPECT_EQ(summary.removed_bytes, 70u);

  // Moved where the other file writes nothing: one part only in A, one only in B.
  std::vector<Group> moved = kGroups;
  // 0x00280000 lies between the second and third group, where A writes nothing. Pairs come in
  // address order, so the part only in A at 0x00200000 stands before the part only in B.
  moved[1].address = 0x00280000;
  summary = Diff(Flash(kGroups), Flash(moved));
  ASSERT_EQ(sink_.parts_.size(), 4u);
  EXPECT_TRUE(sink_.parts_[1].b.empty());
  EXPECT_EQ(sink_.parts_[1].a[0].number, 2u);
  EXPECT_TRUE(sink_.parts_[2].a.empty());
  EXPECT_EQ(sink_.parts_[2].b[0].low, 0x280000u);
  EXPECT_TRUE(sink_.parts_[3].same());
  EXPECT_TRUE(summary.group_starts_differ);
  EXPECT_EQ(summary.parts_differ, 2u);

  // A group inserted before the others, and one left out: the rest pair as before.
  std::vector<Group> more = {{0x00080000, test::StepBytes(16, 4)}, kGroups[0], kGroups[2]};
  summary = Diff(Flash(kGroups), Flash(more));
  ASSERT_EQ(sink_.parts_.size(), 4u);
  EXPECT_EQ(sink_.parts_[0].b[0].number, 1u);
  EXPECT_TRUE(sink_.parts_[0].a.empty());
  EXPECT_EQ(sink_.parts_[1].a[0].number, 1u);
  EXPECT_EQ(sink_.parts_[1].b[0].number, 2u);
  EXPECT_TRUE(sink_.parts_[1].same());
  EXPECT_TRUE(sink_.parts_[2].b.empty());
  EXPECT_EQ(sink_.parts_[3].a[0].number, 3u);
  EXPECT_EQ(sink_.parts_[3].b[0].number, 3u);
  EXPECT_TRUE(sink_.parts_[3].same());
  EXPECT_EQ(summary.parts_differ, 2u);

  // One group against the same bytes in two: one pair of three parts, the same image,
  // but another address opens a group.
  const std::string whole = test::StepBytes(256, 5);
  // The part of A covers 0x100 to 0x1FF and overlaps both parts of B, so all three go into one
  // pair. The pair is the same, yet the summary is not, because B opens a group at 0x180 as well.
  summary = Diff(Flash({{0x100, whole}}), Flash({{0x100, whole.substr(0, 128)}, {0x180, whole.substr(128)}}));
  ASSERT_EQ(sink_.parts_.size(), 1u);
  EXPECT_EQ(sink_.parts_[0].a.size(), 1u);
  EXPECT_EQ(sink_.parts_[0].b.size(), 2u);
  EXPECT_TRUE(sink_.parts_[0].same());
  EXPECT_EQ(summary.differing_bytes + summary.added_bytes + summary.removed_bytes, 0u);
  EXPECT_TRUE(summary.group_starts_differ);
  EXPECT_FALSE(summary.same());

  // An address in lower case is placed where the upper-case one is.
  const std::vector<Group> upper = {{0x0010000A, test::StepBytes(64, 1)}};
  std::string lower = Flash(upper);
  // The search starts after the 8,172 header bytes, so that a chance match in the header is not
  // changed instead.
  lower.replace(lower.find("0010000A", 8172), 8, "0010000a");
  summary = Diff(Flash(upper), lower);
  EXPECT_EQ(sink_.parts_[0].a[0].address, "0010000A");
  EXPECT_EQ(sink_.parts_[0].b[0].address, "0010000a");
  EXPECT_FALSE(sink_.parts_[0].address_differs);
  EXPECT_TRUE(summary.same());
}

// A range holds differing bytes and the equal ones between them, never an address that a
// file does not write or that other parts write.
TEST_F(DiffTest, RangesStopWhereTheComparedBytesStop) {
  using K = DiffRange::Kind;
  const auto file = [](std::vector<std::string> records) {
    std::string text = test::Header() + test::kGroupStart + "\r\n";
    for (const std::string& record : records) text += record + "\r\n";
    return text;
  };
  // Only four addresses lie between the two bytes, well under the 16 that would part two ranges,
  // but neither file writes them, so the range cannot run across.
  Diff(file({test::DataRecord(0, "\xAA"), test::DataRecord(5, "\xAA")}),
       file({test::DataRecord(0, "\xBB"), test::DataRecord(5, "\xBB")}));
  ASSERT_EQ(sink_.parts_.size(), 1u);
  EXPECT_EQ(sink_.parts_[0].ranges, (std::vector<DiffRange>{{K::kDiffer, 0, 0, 1}, {K::kDiffer, 5, 5, 1}}));

  // Part 2 writes address 6, the same in both, between two differing bytes of part 1.
  const auto two_parts = [](char byte) {
    // Part 1 writes addresses 0 and 12 and part 2 writes 6. Their spans overlap but they share no
    // address, so they stay two pairs.
    return test::Header() + test::kGroupStart + "\r\n" + test::DataRecord(0, std::string(1, byte)) + "\r\n" +
           test::DataRecord(12, std::string(1, byte)) + "\r\n" + test::kGroupStart + "\r\n" +
           test::DataRecord(6, "\x05") + "\r\n";
  };
  Diff(two_parts('\x01'), two_parts('\x02'));
  ASSERT_EQ(sink_.parts_.size(), 2u);
  EXPECT_EQ(sink_.parts_[0].ranges, (std::vector<DiffRange>{{K::kDiffer, 0, 0, 1}, {K::kDiffer, 12, 12, 1}}));
  EXPECT_TRUE(sink_.parts_[1].same());
}

// Files whose records do not ascend are read a second time, run by run, and compared as
// the flash they leave: the later of two records writing an address counts.
TEST_F(DiffTest, RecordsInAnyOrder) {
  using K = DiffRange::Kind;
  const std::string image = test::StepBytes(640, 3);
  std::string in_order = test::Header() + test::kGroupStart + "\r\n";
  std::string shuffled = in_order;
  std::string changed = in_order;
  for (std::uint32_t i = 0; i < 10; ++i) {
    in_order += test::DataRecord(0x2000 + 64 * i, image.substr(64 * i, 64)) + "\r\n";
    // As 7 and 10 have no common factor, this visits 0, 7, 4, 1, 8, 5, 2, 9, 6, 3, and the fall
    // from 7 to 4 is enough to break the ascending order.
    const std::uint32_t j = (i * 7) % 10;  // every record once, out of order
    shuffled += test::DataRecord(0x2000 + 64 * j, image.substr(64 * j, 64)) + "\r\n";
    std::string data = image.substr(64 * j, 64);
    // Byte 3 of record 4 is at 0x2000 + 4 * 64 + 3 = 0x2103, the one address expected to differ
    // below.
    if (j == 4) data[3] ^= 1;
    changed += test::DataRecord(0x2000 + 64 * j, data) + "\r\n";
  }
  // A record over the middle of the first, and its bytes written back by one after it.
  const std::string twice = shuffled + test::DataRecord(0x2010, std::string(8, 'x')) + "\r\n" +
                            test::DataRecord(0x2010, image.substr(16, 8)) + "\r\n";
  for (std::size_t buffer : {std::size_t{64}, std::size_t{200}, std::size_t{1} << 20}) {
    SCOPED_TRACE(buffer);
    DiffOptions options;
    options.buffer_size = buffer;
    DiffSummary summary = Diff(in_order, shuffled, options);
    EXPECT_FALSE(summary.one_pass);
    EXPECT_EQ(summary.differing_bytes + summary.added_bytes + summary.removed_bytes, 0u);
    EXPECT_TRUE(summary.same());
    EXPECT_EQ(summary.layout.Names(), std::vector<std::string>{"record order"});
    ASSERT_EQ(sink_.parts_.size(), 1u);
    // The pieces of a shuffled group still add up to one part of ten times 64 bytes.
    EXPECT_EQ(sink_.parts_[0].b[0].bytes, 640u);

    summary = Diff(changed, in_order, options);
    ASSERT_EQ(sink_.parts_.size(), 1u);
    EXPECT_EQ(sink_.parts_[0].ranges, (std::vector<DiffRange>{{K::kDiffer, 0x2103, 0x2103, 1}}));

    EXPECT_TRUE(Diff(twice, in_order, options).same());
    // Like the text above but without the record that writes the old bytes back, so the eight x
    // bytes at 0x2010 to 0x2017 stay in the final image.
    const std::string last_wins = shuffled + test::DataRecord(0x2010, std::string(8, 'x')) + "\r\n";
    Diff(last_wins, twice, options);
    ASSERT_EQ(sink_.parts_.size(), 1u);
    EXPECT_EQ(sink_.parts_[0].differing_bytes, 8u);
    EXPECT_EQ(sink_.parts_[0].ranges[0].first, 0x2010u);
  }
}

// Files with the same header and image are the same; only files that are byte for byte
// alike as the line rules read them are identical, and the others are told apart.
TEST_F(DiffTest, SameAndIdentical) {
  const std::string base = Flash(kGroups);
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = base;
    // Takes the first match after the header, and so changes one place even if the text occurs in
    // several groups.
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
  std::string long_lines = Flash({{0, test::StepBytes(600, 4)}});
  // A line of 5,000 characters that is no record is put before the groups, so with a buffer of 64
  // the identical check must also hold across many pieces of text that carry no data.
  long_lines.insert(8172, std::string(5000, 'x') + "\r\n");
  const std::vector<std::string> none;
  const std::vector<std::string> line_text = {"line text"};
  const struct {
    const char* name;
    std::string a, b;
    bool identical;
    std::size_t buffer;
    std::vector<std::string> layout;  // what differs, for files not identical
  } cases[] = {
      {"the same bytes", base, base, true, 1 << 20, none},
      {"the same bytes, long lines in pieces", long_lines, long_lines, true, 64, none},
      // The line rules read nothing after a 0x1A.
      {"other bytes after a 0x1A", base + "\x1A" "abc", base + "\x1A" "xyz", true, 1 << 20, none},
      {"LF line ends", base, Flash(kGroups, "\n"), false, 1 << 20, {"line ends"}},
      {"LF line ends, lines in pieces", base, Flash(kGroups, "\n"), false, 64, {"line ends"}},
      {"a CR LF elsewhere, the same size", crlf_after(0), crlf_after(16), false, 1 << 20, line_text},
      {"a CR LF elsewhere, lines in pieces", crlf_after(0), crlf_after(16), false, 64, line_text},
      {"a CR LF after another record", crlf_after(2), crlf_after(3), false, 1 << 20, {"line ends"}},
      {"32-byte records", base, Flash(kGroups, "\r\n", 32), false, 1 << 20, {"record sizes"}},
      {"hex digits in lower case", base, lower, false, 1 << 20, {"letter case"}},
      {"another entry address", base, with(test::kGroupEnd, "S70500000001F9"), false, 1 << 20, line_text},
      {"a record checksum not hex", base,
       base.substr(0, record + 140) + "ZZ" + base.substr(record + 142), false, 1 << 20, line_text},
      {"an empty line more", base, with(test::kGroupEnd, std::string("\r\n") + test::kGroupEnd), false,
       1 << 20, {"other lines"}},
      {"another closing sum", base, base.substr(0, base.size() - 14) + FormChecksumRecord(7),
       false, 1 << 20, line_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiffOptions options;
    options.buffer_size = c.buffer;
    const DiffSummary summary = Diff(c.a, c.b, options);
    // Holds for all the cases: line ends, record sizes, letter case, other lines, checksums and
    // the closing sum change how a file is written, not what it puts in the flash.
    EXPECT_TRUE(summary.same());
    EXPECT_EQ(summary.identical, c.identical);
    EXPECT_EQ(summary.parts_differ, 0u);
    if (!c.identical) {
      EXPECT_EQ(summary.layout.Names(), c.layout);
    }
  }
}

// Header bytes are compared by offset and counted apart from the parts, so a changed header makes
// the files differ while no part does. Closing records are judged within their own file, and
// leaving one out does not make two files different.
TEST_F(DiffTest, HeaderAndClosingRecords) {
  std::string b = Flash(kGroups);
  // Inverting all bits makes a byte differ from itself whatever it was. The offsets include the
  // first and last of the 8,172 header bytes, to catch a comparison that stops one short.
  for (std::size_t offset : {0u, 16u, 17u, 100u, 8171u}) b[offset] = static_cast<char>(~b[offset]);
  DiffOptions options;
  options.listed_header_bytes = 3;
  DiffSummary summary = Diff(Flash(kGroups), b, options);
  EXPECT_FALSE(summary.same());
  EXPECT_FALSE(summary.header_same);
  EXPECT_EQ(summary.header_differing_bytes, 5u);
  EXPECT_EQ(summary.parts_differ, 0u);
  ASSERT_EQ(sink_.header_.first.size(), 3u);
  // With the list held to three entries, offsets 0, 16 and 17 are kept, while the count above
  // still gives all five.
  EXPECT_EQ(sink_.header_.first[2].offset, 17u);
  EXPECT_EQ(sink_.header_.first[2].a, static_cast<std::uint8_t>(test::Header()[17]));
  EXPECT_EQ(sink_.header_.first[2].b, static_cast<std::uint8_t>(~test::Header()[17]));
  // Each closing record is held to its own file's sum.
  EXPECT_TRUE(summary.a.closing.matches());
  EXPECT_FALSE(summary.b.closing.matches());
  EXPECT_EQ(summary.b.closing.recorded_sum, summary.a.closing.sum);
  // The sum runs over the whole text before the 14 characters of the closing record, cut to 16
  // bits. File B still carries the sum of A, which no longer fits its changed header.
  EXPECT_EQ(summary.b.closing.sum, ByteSum(b.substr(0, b.size() - 14)) & 0xFFFF);

  summary = Diff(Flash(kGroups), Flash(kGroups).substr(0, Flash(kGroups).size() - 14));
  EXPECT_TRUE(summary.same());
  EXPECT_TRUE(summary.a.closing.present);
  EXPECT_FALSE(summary.b.closing.present);
}

// A limit on the list shortens only what is kept of the ranges. The counts go on, so a reader can
// still tell how many were left out.
TEST_F(DiffTest, ListsTheFirstRangesAndCountsTheRest) {
  std::vector<Group> groups = kGroups;
  // Ten single bytes, each 99 equal bytes from the next, give ten separate ranges, and the fourth
  // starts at offset 300.
  for (std::size_t offset = 0; offset < 1000; offset += 100) groups[0].data[offset] ^= 1;
  DiffOptions options;
  options.listed_ranges = 4;
  const DiffSummary summary = Diff(Flash(kGroups), Flash(groups), options);
  const PartDiff& part = sink_.parts_[0];
  ASSERT_EQ(part.ranges.size(), 4u);
  EXPECT_EQ(part.ranges[3].first, 0x00100000u + 300);
  EXPECT_EQ(part.range_count, 10u);
  EXPECT_EQ(summary.ranges, 10u);
  EXPECT_EQ(summary.differing_bytes, 10u);
}

// An error has to carry the path of the file it arose in. Trying the missing file and the bad pair
// on both sides shows that the path follows the file and not its place in the call.
TEST_F(DiffTest, FailuresNameTheirFile) {
  const std::string good = Flash(kGroups);
  std::string bad_pair = good;
  // Twelve characters past the start of the record is its first data digit, so the pair reads G3
  // and cannot be decoded.
  bad_pair[bad_pair.find("S30600300000") + 12] = 'G';
  test::WriteFile(Path("good.shx"), good);
  test::WriteFile(Path("short.shx"), good.substr(0, 8171));
  test::WriteFile(Path("bad.shx"), bad_pair);
  // Where S1 data cannot be read, what the file writes there is unknown too.
  std::string bad_s1 = good;
  bad_s1.insert(bad_s1.find("S70500000000FA"), test::Record('1', 0x40, "\x01\x02") + "\r\n");
  // S1, a count of 05 and a four-digit address take 8 characters, so position 9 is the second
  // digit of the first data pair, which turns 01 into 0x.
  bad_s1[bad_s1.find("S1050040") + 9] = 'x';
  test::WriteFile(Path("bad_s1.shx"), bad_s1);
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
      {"good.shx", "bad_s1.shx", "'$0x' is not a valid integer value", "bad_s1.shx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    RecordingSink sink;
    EXPECT_FILE_ERROR_AT(DiffFlashFiles(Path(c.a), Path(c.b), sink, nullptr), c.message, Path(c.path));
  }
}

// A bad pair names its file and where it stands, as verify counts (the line from the first
// after the header, the column from 1), whichever file holds it and however the line arrives:
// whole, or in pieces of any size with the pair cut between two.
TEST_F(DiffTest, BadPairIsPlacedByFileLineAndColumn) {
  const std::string good = Flash(kGroups);
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const std::string head = test::Header() + g + test::DataRecord(0x100, test::StepBytes(64, 1)) + "\r\n";
  std::string long_line = "S3FF00000140";
  for (int i = 0; i < 700; ++i) long_line += "a5";
  // Every column of the first pieces, so that each place a piece may end is among them.
  std::vector<std::size_t> columns;
  for (std::size_t at = 12; at < 150; ++at) columns.push_back(at);
  for (std::size_t at = 320; at < 350; ++at) columns.push_back(at);
  columns.push_back(1013);
  for (const std::size_t at : columns) {
    std::string bad_line = long_line;
    bad_line[at] = 'g';
    const std::string bad = head + bad_line + "7\r\nS7054353000064";
    for (const std::size_t buffer : {std::size_t{64}, std::size_t{333}, std::size_t{1} << 20}) {
      SCOPED_TRACE("column " + std::to_string(at + 1) + ", buffer " + std::to_string(buffer));
      DiffOptions options;
      options.buffer_size = buffer;
      test::ExpectBadDigitAt([&] { Diff(good, bad, options); }, Path("b.shx"), 3, at + 1, 'g');
      test::ExpectBadDigitAt([&] { Diff(bad, good, options); }, Path("a.shx"), 3, at + 1, 'g');
    }
  }

  // Met only in the second reading, by address, of a file whose records go back: after the
  // first difference, where only the answer is wanted, the bytes are left for it.
  const std::string first = g + test::DataRecord(0x100, test::StepBytes(64, 1)) + "\r\n";
  const std::string changed = g + test::DataRecord(0x100, test::StepBytes(64, 2)) + "\r\n";
  std::string back = test::DataRecord(0x40, test::StepBytes(16, 3));
  back[12 + 7] = 'z';
  DiffOptions options;
  options.stop_at_first_difference = true;
  test::ExpectBadDigitAt(
      [&] { Diff(test::Header() + first + "S7054353000064", test::Header() + changed + "\r\n" + back + "\r\nS7054353000064", options); },
      Path("b.shx"), 4, 20, 'z');
}

// For an answer only, reading ends at the first difference: a bad pair after it is
// never reached.
TEST_F(DiffTest, StopsAtTheFirstDifference) {
  std::vector<Group> groups = kGroups;
  // The change is in the first record of part 1 and the bad pair in part 3, so whether the error
  // appears shows how far the reading went.
  groups[0].data[5] ^= 1;
  std::string b = Flash(groups);
  b[b.find("S30600300000") + 12] = 'G';
  DiffOptions options;
  options.stop_at_first_difference = true;
  const DiffSummary summary = Diff(Flash(kGroups), b, options);
  EXPECT_FALSE(summary.same());
  EXPECT_TRUE(summary.stopped_early);
  // A comparison that stops early has no finished pair to hand over, so a caller using this option
  // has the summary alone to go by.
  EXPECT_TRUE(sink_.parts_.empty());
  // The same two files without the option do fail, which proves that the bad pair is there to be
  // reached.
  EXPECT_THROW(Diff(Flash(kGroups), b), FileError);

  options.stop_at_first_difference = true;
  EXPECT_TRUE(Diff(Flash(kGroups), Flash(kGroups, "\n"), options).same());

  // A byte that looks different at first, until a later record writes it again.
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const std::string in_order = test::Header() + g + test::DataRecord(0, "\xAA") + "\r\n" + test::DataRecord(1, "\xBB") + "\r\n";
  const std::string reversed = test::Header() + g + test::DataRecord(1, "\xBB") + "\r\n" + test::DataRecord(0, "\xAA") + "\r\n";
  const std::string written_again = test::Header() + g + test::DataRecord(0, "\xCC") + "\r\n" +
                                    test::DataRecord(1, "\xBB") + "\r\n" + test::DataRecord(0, "\xAA") + "\r\n";
  // Both texts end with 0xAA at address 0 and 0xBB at 1, but their first record does not agree
  // with that of the other file. Stopping there would give a wrong answer, so records out of order
  // must be settled before a difference counts.
  for (const std::string& b : {reversed, written_again}) {
    EXPECT_TRUE(Diff(in_order, b).same());
    EXPECT_TRUE(Diff(in_order, b, options).same());
  }
}

// With one reading or two.
TEST_F(DiffTest, ProgressRisesToAHundred) {
  std::vector<Group> big = {{0, test::StepBytes(64 * 2000, 7)}};
  std::string moved = Flash(big, "\n");
  // The extra record at 0x100000 goes before the group's own data, which ends below 0x20000. The
  // addresses then fall back to 0 after it, and that forces the second reading.
  moved.insert(moved.find("S3450000"), test::DataRecord(0x100000, "x") + "\n");
  for (const std::string& b : {Flash(big, "\n"), moved}) {
    test::WriteFile(Path("a.shx"), Flash(big));
    test::WriteFile(Path("b.shx"), b);
    std::vector<int> sent;
    RecordingSink sink;
    const DiffSummary summary =
        DiffFlashFiles(Path("a.shx"), Path("b.shx"), sink, [&](int percent) { sent.push_back(percent); });
    SCOPED_TRACE(summary.one_pass ? "one reading" : "two");
    ASSERT_GE(sent.size(), 10u);
    EXPECT_EQ(sent.front(), 0);
    EXPECT_EQ(sent.back(), 100);
    // Strictly rising, so a percentage is not sent twice and the second reading does not start
    // again from 0.
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GT(sent[i], sent[i - 1]) << i;
  }
}

}  // namespace
}  // namespace vexmora
