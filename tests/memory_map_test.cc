#include "conversion/reading/memory_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/format/records.h"
#include "conversion/reading/inspect.h"
#include "test_util.h"

namespace vexmora {
namespace {

using test::DataRecord;
using test::kGroupStart;
using test::Record;
using test::StepBytes;

// An entry in a line: "run FIRST-LAST S3 p1:2 x4", "gap FIRST-LAST",
// "overlap FIRST-LAST p1:2 p2:5 of 2" (writers in file order, the image keeping the last).
std::string Shown(const MapEntry& entry) {
  static const char* const kTypes[] = {"run", "gap", "overlap"};
  std::string text = std::string(kTypes[static_cast<int>(entry.type)]) + " " + HexDigits(entry.range.first, 8) +
                     "-" + HexDigits(entry.range.last(), 8);
  if (entry.type == MapEntry::Type::kRun && entry.writers.size() == 1) {
    text += std::string(" S") + entry.writers.front().kind;
  }
  for (const MapWriter& writer : entry.writers) {
    text += " p" + std::to_string(writer.part) + ":" + std::to_string(writer.line);
    if (entry.type == MapEntry::Type::kOverlap && writer.kind != '3') text += std::string("(S") + writer.kind + ")";
  }
  if (entry.type == MapEntry::Type::kRun) text += " x" + std::to_string(entry.records);
  if (entry.type == MapEntry::Type::kOverlap) text += " of " + std::to_string(entry.writer_count);
  return text;
}

class MemoryMapTest : public test::FlashFileDirTest {
 protected:
  // The map of a flash file of `lines` (line 1 the first after the header).
  MemoryMap MapOf(const std::vector<std::string>& lines) {
    return MapMemory(InspectFlashFile(Write(test::Closed(test::Lines(lines, "\r\n"))), nullptr));
  }
};

// Each fixture's map whole, by address, and its sums.
TEST_F(MemoryMapTest, Fixtures) {
  const std::string b16 = StepBytes(16, 1);
  const std::string b32 = StepBytes(32, 2);
  const std::string b64 = StepBytes(64, 3);
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> entries;
    std::uint64_t image_bytes, gap_bytes, overlap_bytes;
  } cases[] = {
      {"contiguous parts with gaps between",
       {kGroupStart, DataRecord(0x1000, b64), DataRecord(0x1040, b64), test::kGroupEnd, kGroupStart,
        DataRecord(0x1100, b32), test::kGroupEnd, kGroupStart, DataRecord(0x1200, b16)},
       {"run 00001000-0000107F S3 p1:2 x2", "gap 00001080-000010FF", "run 00001100-0000111F S3 p2:6 x1",
        "gap 00001120-000011FF", "run 00001200-0000120F S3 p3:9 x1"},
       128 + 32 + 16, 0x80 + 0xE0, 0},
      {"overlap within one part: the later record's bytes",
       {kGroupStart, DataRecord(0, b32), DataRecord(0x40, b16), DataRecord(0x10, b16)},
       {"run 00000000-0000001F S3 p1:2 x1", "run 00000010-0000001F S3 p1:4 x1",
        "overlap 00000010-0000001F p1:2 p1:4 of 2", "gap 00000020-0000003F", "run 00000040-0000004F S3 p1:3 x1"},
       48, 32, 16},
      // Part 2 is later in the file though lower in memory: its bytes stand where they meet.
      {"overlap between two parts: the later part's bytes",
       {kGroupStart, DataRecord(0x120, b64), test::kGroupEnd, kGroupStart, DataRecord(0x100, b64)},
       {"run 00000100-0000013F S3 p2:5 x1", "run 00000120-0000015F S3 p1:2 x1",
        "overlap 00000120-0000013F p1:2 p2:5 of 2"},
       0x60, 0, 0x20},
      // Where three runs meet, then two: an overlap for each set of writers.
      {"three writers, then two",
       {kGroupStart, DataRecord(0x100, b64), kGroupStart, DataRecord(0x110, b16), kGroupStart,
        DataRecord(0x108, b16)},
       {"run 00000100-0000013F S3 p1:2 x1", "run 00000108-00000117 S3 p3:6 x1",
        "overlap 00000108-0000010F p1:2 p3:6 of 2", "run 00000110-0000011F S3 p2:4 x1",
        "overlap 00000110-00000117 p1:2 p2:4 p3:6 of 3", "overlap 00000118-0000011F p1:2 p2:4 of 2"},
       64, 0, 0x18},
      {"S1 and S2 records placed, an S1 one over S3 data",
       {kGroupStart, Record('1', 0x200, b16), Record('2', 0x123456, b16), DataRecord(0x1F8, b16),
        Record('1', 0x204, StepBytes(2, 4))},
       {"run 000001F8-00000207 S3 p1:4 x1", "run 00000200-0000020F S1 p1:2 x1",
        "overlap 00000200-00000203 p1:2(S1) p1:4 of 2", "run 00000204-00000205 S1 p1:5 x1",
        "overlap 00000204-00000205 p1:2(S1) p1:4 p1:5(S1) of 3", "overlap 00000206-00000207 p1:2(S1) p1:4 of 2",
        "gap 00000210-00123455", "run 00123456-00123465 S2 p1:3 x1"},
       24 + 16, 0x123456 - 0x210, 8},
      // Runs that start together: in file order.
      {"runs in no order",
       {kGroupStart, DataRecord(0x300, b16), DataRecord(0x100, b16), kGroupStart, DataRecord(0x200, b16),
        DataRecord(0x100, b16), DataRecord(0x110, b16)},
       {"run 00000100-0000010F S3 p1:3 x1", "run 00000100-0000011F S3 p2:6 x2",
        "overlap 00000100-0000010F p1:3 p2:6 of 2", "gap 00000120-000001FF", "run 00000200-0000020F S3 p2:5 x1",
        "gap 00000210-000002FF", "run 00000300-0000030F S3 p1:2 x1"},
       64, 0xE0 + 0xF0, 16},
      {"runs of two parts that touch",
       {kGroupStart, DataRecord(0x140, b64), kGroupStart, DataRecord(0x100, b64), kGroupStart,
        DataRecord(0x180, b16)},
       {"run 00000100-0000013F S3 p2:4 x1", "run 00000140-0000017F S3 p1:2 x1", "run 00000180-0000018F S3 p3:6 x1"},
       144, 0, 0},
      // As export and diff read the image: the bytes past FFFFFFFF lie above it, not at 00000000.
      {"the end of 4 GiB",
       {kGroupStart, DataRecord(0xFFFFFFE0, b16), DataRecord(0xFFFFFFF0, b16), kGroupStart,
        DataRecord(0xFFFFFFF8, b16), kGroupStart, DataRecord(0, b16), DataRecord(0xFFFFFFC0, b16)},
       {"run 00000000-0000000F S3 p3:7 x1", "gap 00000010-FFFFFFBF", "run FFFFFFC0-FFFFFFCF S3 p3:8 x1",
        "gap FFFFFFD0-FFFFFFDF", "run FFFFFFE0-FFFFFFFF S3 p1:2 x2", "run FFFFFFF8-100000007 S3 p2:5 x1",
        "overlap FFFFFFF8-FFFFFFFF p1:2 p2:5 of 2"},
       16 + 16 + 32 + 8, 0xFFFFFFC0 - 0x10 + 0x10, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoryMap map = MapOf(c.lines);
    std::vector<std::string> shown;
    for (const MapEntry& entry : map.entries) shown.push_back(Shown(entry));
    EXPECT_EQ(shown, c.entries);
    std::uint64_t runs = 0, run_bytes = 0, gaps = 0, overlaps = 0;
    for (const MapEntry& entry : map.entries) {
      runs += entry.type == MapEntry::Type::kRun;
      run_bytes += entry.type == MapEntry::Type::kRun ? entry.range.size() : 0;
      gaps += entry.type == MapEntry::Type::kGap;
      overlaps += entry.type == MapEntry::Type::kOverlap;
    }
    EXPECT_EQ(map.runs, runs);
    EXPECT_EQ(map.run_bytes, run_bytes);
    EXPECT_EQ(map.gaps, gaps);
    EXPECT_EQ(map.overlaps, overlaps);
    EXPECT_EQ(map.image_bytes, c.image_bytes);
    EXPECT_EQ(map.gap_bytes, c.gap_bytes);
    EXPECT_EQ(map.overlap_bytes, c.overlap_bytes);
    // Nothing written twice and no gap left out: the span is the image and the gaps.
    EXPECT_EQ(map.span.size(), map.image_bytes + map.gap_bytes);
  }
}

// Many runs over the same bytes: every one counted, the latest listed, the kept one last.
TEST_F(MemoryMapTest, OverlapOfManyRunsListsTheLatest) {
  std::vector<std::string> lines;
  const std::size_t writers = kListedWriters + 3;
  for (std::size_t i = 0; i < writers; ++i) {
    lines.push_back(kGroupStart);
    lines.push_back(DataRecord(0x1000, StepBytes(8, static_cast<int>(i))));
  }
  const MemoryMap map = MapOf(lines);
  ASSERT_EQ(map.entries.size(), writers + 1);
  const MapEntry& overlap = map.entries.back();
  EXPECT_EQ(Shown(overlap), "overlap 00001000-00001007 p4:8 p5:10 p6:12 p7:14 p8:16 p9:18 p10:20 p11:22 of 11");
  EXPECT_EQ(map.overlap_bytes, 8u);
  EXPECT_EQ(map.image_bytes, 8u);
  EXPECT_EQ(map.run_bytes, 8 * writers);
}

// A file with no data records maps nothing.
TEST_F(MemoryMapTest, NoRunsNoEntries) {
  const MemoryMap map = MapOf({kGroupStart, test::kGroupEnd, kGroupStart});
  EXPECT_EQ(map, MemoryMap{});
  EXPECT_TRUE(map.span.empty());
}

}  // namespace
}  // namespace vexmora
