/*
 * Checks half-open address ranges, and sets that keep such ranges sorted and joined. The range
 * test compares one fixed range with a table of others, running the overlap check in both
 * directions. The set tests add ranges step by step, so each expectation depends on the additions
 * before it, then query a set that has a gap.
 */
#include "conversion/base/address_range.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexmora {
namespace {

TEST(AddressRangeTest, ComparesAsHalfOpenRanges) {
  const auto a = AddressRange::FirstLast(0x10, 0x1F);
  EXPECT_EQ(a, (AddressRange{0x10, 0x20}));
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a.last(), 0x1Fu);
  EXPECT_EQ(AddressRange::Sized(0xFFFFFFF0, 0x20).end, 0x100000010u);  // past FFFFFFFF
  const struct {
    AddressRange other;
    bool overlaps, touches, contains;
    AddressRange intersection;
  } cases[] = {
      {{0x20, 0x30}, false, true, false, {0x20, 0x20}},  // meets end to start
      {{0x00, 0x10}, false, true, false, {0x10, 0x10}},
      {{0x1F, 0x21}, true, true, false, {0x1F, 0x20}},
      {{0x12, 0x14}, true, true, true, {0x12, 0x14}},
      {{0x21, 0x30}, false, false, false, {0x21, 0x21}},
      {{0x18, 0x18}, false, true, true, {0x18, 0x18}},  // empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other.first);
    EXPECT_EQ(a.Overlaps(c.other), c.overlaps);
    EXPECT_EQ(c.other.Overlaps(a), c.overlaps);
    EXPECT_EQ(a.Touches(c.other), c.touches);
    EXPECT_EQ(a.Contains(c.other), c.contains);
    // The intersection starts at the higher start, and its end never falls below that: with 0x21
    // to 0x30 the lower end is 0x20, yet the result is the empty range at 0x21.
    EXPECT_EQ(a.Intersection(c.other), c.intersection);
    EXPECT_TRUE(a.Intersection(c.other).empty() || c.overlaps);
  }
  // The hull also takes in the gap from 0x20 to 0x30, which neither range holds.
  EXPECT_EQ(a.Hull({0x30, 0x40}), (AddressRange{0x10, 0x40}));
  EXPECT_TRUE(a.Contains(0x10));
  EXPECT_FALSE(a.Contains(0x20));
}

std::vector<AddressRange> Ranges(const AddressSet& set) { return {set.begin(), set.end()}; }

TEST(AddressSetTest, JoinsWhatTouchesAndKeepsTheRestApart) {
  AddressSet set;
  set.Add({0x30, 0x40});
  set.Add({0x10, 0x20});
  set.Add({0x50, 0x50});  // empty: nothing
  EXPECT_EQ(Ranges(set), (std::vector<AddressRange>{{0x10, 0x20}, {0x30, 0x40}}));
  EXPECT_EQ(set.size(), 0x20u);
  set.Add({0x20, 0x30});  // meets both: one range
  EXPECT_EQ(Ranges(set), (std::vector<AddressRange>{{0x10, 0x40}}));
  set.Add({0x60, 0x70});
  // It ends inside 0x60 to 0x70, so the joined range keeps the later end, 0x70.
  set.Add({0x08, 0x68});  // over everything
  EXPECT_EQ(Ranges(set), (std::vector<AddressRange>{{0x08, 0x70}}));
  EXPECT_EQ(set.size(), 0x68u);
  EXPECT_EQ(set.count(), 1u);
  set.Add({0x100000000, 0x100000010});
  EXPECT_EQ(set.size(), 0x78u);
}

TEST(AddressSetTest, CoversAndOverlaps) {
  AddressSet set;
  set.Add({0x10, 0x20});
  set.Add({0x30, 0x40});
  const struct {
    AddressRange range;
    bool covers, overlaps;
  } cases[] = {
      {{0x10, 0x20}, true, true}, {{0x12, 0x13}, true, true}, {{0x18, 0x32}, false, true},
      {{0x20, 0x30}, false, false}, {{0x00, 0x10}, false, false}, {{0x3F, 0x41}, false, true},
      {{0x40, 0x50}, false, false}, {{0x25, 0x25}, true, false},
  };
  // A range across the gap, 0x18 to 0x32, overlaps but is not covered; an empty one counts as
  // covered even inside the gap.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.first);
    EXPECT_EQ(set.Covers(c.range), c.covers);
    EXPECT_EQ(set.Overlaps(c.range), c.overlaps);
  }
}

}  // namespace
}  // namespace vexmora
