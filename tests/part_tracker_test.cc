#include "conversion/reading/part_tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

namespace vexmora {
namespace {

using BreakKind = PartBreak::Kind;

// One line as a reading hands it to the tracker: a group start ('G'), a data record ('D')
// with its address field as it stands, or an S1 or S2 record ('1', '2') at `address`, which
// is no number where it is not hex.
struct TrackerLine {
  char what;
  std::string address = {};
  std::uint64_t bytes = 0;
};

// Every part the tracker ends, then the one it finishes; what each call returned, as
// '+' (opens a part, or the first data of one) and '-'.
struct Tracked {
  std::vector<PartSummary> parts;
  std::string returned;
};

Tracked Track(PartTracker& tracker, const std::vector<TrackerLine>& lines) {
  Tracked tracked;
  std::uint64_t number = 0;
  for (const TrackerLine& line : lines) {
    ++number;
    bool result = false;
    if (line.what == 'G') {
      result = tracker.GroupStart();
      if (result) tracked.parts.push_back(tracker.ended());
    } else if (line.what == 'D') {
      result = tracker.DataRecord(line.address, line.bytes, number);
    } else {
      std::uint32_t address = 0;
      const bool known = ParseHexDigits(line.address, address);
      tracker.OtherDataRecord(line.what, known ? std::optional(address) : std::nullopt, line.bytes, number);
      continue;
    }
    tracked.returned += result ? '+' : '-';
  }
  tracked.parts.push_back(tracker.Finish());
  return tracked;
}

// A group start record opens the next part, but for one before any record; a part's
// first data record gives its address as the field stands.
TEST(PartTrackerTest, PartNumbering) {
  struct Part {
    unsigned number;
    std::string first_address;
    std::uint64_t bytes;
    std::uint64_t records;
  };
  const struct {
    const char* name;
    std::vector<TrackerLine> lines;
    std::vector<Part> parts;
    const char* returned;
  } cases[] = {
      {"no records", {}, {{1, "", 0, 0}}, ""},
      {"a group start first belongs to part 1", {{'G'}, {'D', "00000010", 3}}, {{1, "00000010", 3, 1}}, "-+"},
      {"data before the first group start",
       {{'D', "00000010", 3}, {'G'}, {'D', "00000020", 4}, {'D', "00000024", 4}},
       {{1, "00000010", 3, 1}, {2, "00000020", 8, 2}},
       "+++-"},
      {"two group starts at the start", {{'G'}, {'G'}, {'D', "00000010", 3}}, {{1, "", 0, 0}, {2, "00000010", 3, 1}},
       "-++"},
      {"a group start last", {{'G'}, {'D', "00000010", 3}, {'G'}}, {{1, "00000010", 3, 1}, {2, "", 0, 0}}, "-++"},
      {"the address in either case, as it stands", {{'D', "00abCD00", 2}, {'D', "00ABCD02", 2}},
       {{1, "00abCD00", 4, 2}}, "+-"},
      {"an S1 record is no data of the part", {{'G'}, {'1', "0010", 16}, {'G'}, {'D', "00000010", 3}},
       {{1, "", 0, 0}, {2, "00000010", 3, 1}}, "-++"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartTracker tracker;
    const Tracked tracked = Track(tracker, c.lines);
    EXPECT_EQ(tracked.returned, c.returned);
    ASSERT_EQ(tracked.parts.size(), c.parts.size());
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      SCOPED_TRACE("part " + std::to_string(c.parts[i].number));
      EXPECT_EQ(tracked.parts[i].number, c.parts[i].number);
      EXPECT_EQ(tracked.parts[i].first_address, c.parts[i].first_address);
      EXPECT_EQ(tracked.parts[i].data_bytes, c.parts[i].bytes);
      EXPECT_EQ(tracked.parts[i].data_records, c.parts[i].records);
    }
  }
}

// The first break of each part, and every gap and overlap counted with the first of each.
TEST(PartTrackerTest, BreaksGapsAndOverlaps) {
  constexpr std::uint64_t kTop = std::uint64_t{1} << 32;
  const struct {
    const char* name;
    std::vector<TrackerLine> lines;
    std::optional<PartBreak> first_break;
    std::uint64_t end;  // where the part is contiguous
    std::uint64_t gaps;
    std::uint64_t overlaps;
    std::optional<PartBreak> first_gap = std::nullopt;
    std::optional<PartBreak> first_overlap = std::nullopt;
  } cases[] = {
      {"records that follow each other",
       {{'D', "00001000", 16}, {'D', "00001010", 16}, {'D', "00001020", 1}}, std::nullopt, 0x1021, 0, 0},
      {"a gap", {{'D', "00001000", 16}, {'D', "00001020", 16}}, PartBreak{BreakKind::kGap, 2, 0x1010, 0x1020, ""}, 0,
       1, 0, PartBreak{BreakKind::kGap, 2, 0x1010, 0x1020, ""}},
      {"an overlap", {{'D', "00001000", 16}, {'D', "00001008", 16}},
       PartBreak{BreakKind::kOverlap, 2, 0x1010, 0x1008, ""}, 0, 0, 1, std::nullopt,
       PartBreak{BreakKind::kOverlap, 2, 0x1010, 0x1008, ""}},
      {"every break counted, the first of each kept",
       {{'D', "00001000", 16}, {'D', "00001020", 16}, {'D', "00001000", 16}, {'D', "00001040", 16},
        {'D', "00001048", 8}},
       PartBreak{BreakKind::kGap, 2, 0x1010, 0x1020, ""}, 0, 2, 2, PartBreak{BreakKind::kGap, 2, 0x1010, 0x1020, ""},
       PartBreak{BreakKind::kOverlap, 3, 0x1030, 0x1000, ""}},
      {"data up to FFFFFFFF", {{'D', "FFFFFFE0", 16}, {'D', "FFFFFFF0", 16}}, std::nullopt, kTop, 0, 0},
      {"00000000 after data up to FFFFFFFF", {{'D', "FFFFFFF0", 16}, {'D', "00000000", 16}},
       PartBreak{BreakKind::kWrap, 2, kTop, 0, ""}, 0, 0, 0},
      {"a first record past FFFFFFFF", {{'D', "FFFFFFF8", 16}},
       PartBreak{BreakKind::kWrap, 1, 0xFFFFFFF8, 0xFFFFFFF8, ""}, 0, 0, 0},
      {"a later record past FFFFFFFF", {{'D', "FFFFFFE0", 16}, {'D', "FFFFFFF0", 32}},
       PartBreak{BreakKind::kWrap, 2, 0xFFFFFFF0, 0xFFFFFFF0, ""}, 0, 0, 0},
      {"an address that is not hex, and no break counted from it",
       {{'D', "0010G000", 2}, {'D', "00100004", 2}, {'D', "00100006", 2}},
       PartBreak{BreakKind::kBadAddress, 1, 0, 0, "0010G000"}, 0, 0, 0},
      {"an address cut short", {{'D', "0010", 0}}, PartBreak{BreakKind::kBadAddress, 1, 0, 0, "0010"}, 0, 0, 0},
      {"an address that is not hex after data", {{'D', "00001000", 16}, {'D', "0010G000", 4}},
       PartBreak{BreakKind::kBadAddress, 2, 0x1010, 0, "0010G000"}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartTracker tracker;
    const PartSummary part = Track(tracker, c.lines).parts.back();
    EXPECT_EQ(part.first_break, c.first_break);
    EXPECT_EQ(part.contiguous(), !c.first_break);
    if (!c.first_break) {
      EXPECT_EQ(part.end_address, c.end);
    }
    EXPECT_EQ(part.gaps, c.gaps);
    EXPECT_EQ(part.overlaps, c.overlaps);
    EXPECT_EQ(part.first_gap, c.first_gap);
    EXPECT_EQ(part.first_overlap, c.first_overlap);
  }
}

// S3 records that follow each other make a run; S1 and S2 records are mapped in runs of
// their own and end the S3 run before them; a record whose address is no number is in none.
TEST(PartTrackerTest, RunsOfAddressesAsKept) {
  const std::vector<TrackerLine> lines = {
      {'D', "00001000", 64}, {'D', "00001040", 64}, {'1', "00001080", 16}, {'D', "00001080", 16},
      {'2', "zz", 4},        {'D', "00001090", 16}, {'2', "00200000", 4},  {'2', "00200004", 4},
  };
  const std::vector<DataRun> all = {
      {'3', 0x1000, 0x1080, 2, 1}, {'1', 0x1080, 0x1090, 1, 3},   {'3', 0x1080, 0x1090, 1, 4},
      {'3', 0x1090, 0x10A0, 1, 6}, {'2', 0x200000, 0x200008, 2, 7},
  };
  const struct {
    RunsKept kept;
    std::vector<DataRun> runs;
    std::uint64_t made;
  } cases[] = {{RunsKept::kNone, {}, 0}, {RunsKept::kSwept, {}, 5}, {RunsKept::kAll, all, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kept));
    PartTracker tracker(c.kept);
    const PartSummary part = Track(tracker, lines).parts.back();
    EXPECT_EQ(part.runs, c.runs);
    EXPECT_EQ(tracker.runs_made(), c.made);
    EXPECT_EQ(part.data_bytes, 160u);
    EXPECT_EQ(part.data_records, 4u);
    EXPECT_TRUE(part.contiguous());
    EXPECT_EQ(part.end_address, 0x10A0u);
  }
}

// Parts that write the same addresses, found where runs are kept, by part and not by run.
TEST(PartTrackerTest, PartsThatWriteTheSameAddresses) {
  const std::vector<TrackerLine> lines = {
      {'G'}, {'D', "00001000", 64}, {'D', "00001040", 64}, {'D', "00001000", 16},  // part 1 over itself
      {'G'}, {'D', "00001060", 64},                                                // part 2 over part 1
      {'G'}, {'D', "00002000", 64},                                                // part 3 apart
  };
  const PartOverlap expected{"1", "2", 0x1000, 0x107F, 0x1060, 0x109F, 0x1060, 0x107F, 1};
  for (const RunsKept kept : {RunsKept::kNone, RunsKept::kSwept, RunsKept::kAll}) {
    SCOPED_TRACE(static_cast<int>(kept));
    PartTracker tracker(kept);
    Track(tracker, lines);
    const PartOverlaps overlaps = tracker.Overlaps();
    if (kept == RunsKept::kNone) {
      EXPECT_TRUE(overlaps.pairs.empty());
      continue;
    }
    EXPECT_EQ(overlaps.pairs, std::vector<PartOverlap>{expected});
    EXPECT_FALSE(overlaps.more);
    EXPECT_FALSE(overlaps.unchecked);
  }
}

// Records of 64 bytes taken in runs the fast way leave every part as taking them one by one
// does: the first of a part, after a break, near FFFFFFFF and after an S1 record included.
TEST(PartTrackerTest, Records64AsIfOneByOne) {
  // ('F', address, count): `count` records of 64 bytes from `address`, each after the one before.
  struct Step {
    char what;
    std::uint32_t address = 0;
    std::uint64_t count = 0;
  };
  const std::vector<Step> steps = {
      // Part 1, lines 1 to 10: a run, its next records, a gap, an overlap.
      {'F', 0x1000, 3}, {'F', 0x10C0, 2}, {'F', 0x2000, 1}, {'F', 0x1FC0, 4},
      // Part 2 empty; part 3 from line 13: up to FFFFFFFF, then 00000000 (line 17), an S1 record.
      {'G'}, {'G'}, {'F', 0xFFFFFF00, 3}, {'F', 0xFFFFFFC0, 1}, {'F', 0, 2}, {'1', 0x80}, {'F', 0x80, 2},
      // Part 4 from line 23: a record that follows but runs past FFFFFFFF (line 24).
      {'G'}, {'F', 0xFFFFFFA0, 1}, {'F', 0xFFFFFFE0, 1}, {'F', 0x20, 1}, {'F', 0x1040, 1},
  };
  for (const RunsKept kept : {RunsKept::kNone, RunsKept::kSwept, RunsKept::kAll}) {
    SCOPED_TRACE(static_cast<int>(kept));
    PartTracker one_by_one(kept);
    PartTracker in_runs(kept);
    std::vector<PartSummary> expected;
    std::vector<PartSummary> got;
    std::uint64_t line = 1;
    for (const Step& step : steps) {
      if (step.what == 'G') {
        if (one_by_one.GroupStart()) expected.push_back(one_by_one.ended());
        if (in_runs.GroupStart()) got.push_back(in_runs.ended());
        ++line;
      } else if (step.what == '1') {
        one_by_one.OtherDataRecord('1', step.address, 16, line);
        in_runs.OtherDataRecord('1', step.address, 16, line);
        ++line;
      } else {
        const std::string record = test::DataRecord(step.address, test::StepBytes(64, 1));
        for (std::uint64_t i = 0; i < step.count; ++i) {
          const std::uint32_t address = step.address + static_cast<std::uint32_t>(64 * i);
          one_by_one.DataRecord(HexDigits(address, 8), 64, line + i);
        }
        in_runs.Records64(record.data(), step.address, step.count, line);
        line += step.count;
      }
      EXPECT_EQ(in_runs.number(), one_by_one.number());
      EXPECT_EQ(in_runs.has_data(), one_by_one.has_data());
    }
    expected.push_back(one_by_one.Finish());
    got.push_back(in_runs.Finish());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(in_runs.runs_made(), one_by_one.runs_made());
    EXPECT_EQ(in_runs.Overlaps(), one_by_one.Overlaps());
    // What the runs must leave to the one-by-one path was there to be found.
    EXPECT_EQ(got[0].data_records, 10u);
    EXPECT_EQ(got[0].gaps, 1u);
    EXPECT_EQ(got[0].overlaps, 1u);
    EXPECT_EQ(got[1].data_records, 0u);
    EXPECT_EQ(got[2].first_break, (PartBreak{BreakKind::kWrap, 17, std::uint64_t{1} << 32, 0, ""}));
    EXPECT_EQ(got[3].first_break, (PartBreak{BreakKind::kWrap, 24, 0xFFFFFFE0, 0xFFFFFFE0, ""}));
    EXPECT_EQ(got[3].gaps, 1u);
  }
}

}  // namespace
}  // namespace vexmora
