#include "conversion/reading/overlaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexmora {
namespace {

std::string PartNumber(unsigned part) { return std::to_string(part); }

std::vector<std::string> OverlapWarnings(const PartOverlaps& overlaps) {
  std::vector<std::string> warnings;
  AddOverlapWarnings(warnings, overlaps);
  return warnings;
}

// A part written backwards, record by record, is one run to the sweep however long it is.
TEST(OverlapSweep, RunsOfAPartThatMeetAreOne) {
  OverlapSweep sweep;
  constexpr std::uint32_t kTop = 0x10000000;
  for (std::uint32_t i = 0; i <= kSweptRuns; ++i) sweep.Add(1, {kTop - 64 * (i + 1), kTop - 64 * i});
  sweep.Add(2, {kTop - 16, kTop + 16});
  const PartOverlaps overlaps = sweep.Finish(PartNumber);
  EXPECT_EQ(OverlapWarnings(overlaps),
            (std::vector<std::string>{"part 1 (0EFFFFC0-0FFFFFFF) and part 2 (0FFFFFF0-1000000F) overlap at "
                                      "0FFFFFF0-0FFFFFFF: the later one is what the flash keeps"}));
}

// Runs apart are kept up to the bound; past it no pair is known, and that is said.
TEST(OverlapSweep, RunsApartUpToTheBound) {
  OverlapSweep sweep;
  for (std::uint32_t i = 0; i + 1 < kSweptRuns; ++i) sweep.Add(1, {2 * i, 2 * i + 1});
  sweep.Add(2, {0, 2 * kSweptRuns});
  OverlapSweep past = sweep;
  const PartOverlaps overlaps = sweep.Finish(PartNumber);
  EXPECT_EQ(OverlapWarnings(overlaps),
            (std::vector<std::string>{"part 1 (00000000-0007FFFC) and part 2 (00000000-0007FFFF) overlap at "
                                      "00000000-00000000 and in 262,142 more ranges: the later one is what the "
                                      "flash keeps"}));

  past.Add(3, {0, 1});
  const PartOverlaps unchecked = past.Finish(PartNumber);
  EXPECT_TRUE(unchecked.unchecked);
  EXPECT_EQ(OverlapWarnings(unchecked),
            (std::vector<std::string>{
                "more than 262,144 runs of addresses: whether the parts overlap was not checked"}));
}

}  // namespace
}  // namespace vexmora
