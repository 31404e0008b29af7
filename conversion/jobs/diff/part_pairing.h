// The parts of the two files paired by the addresses they write: a part of A and a part of
// B whose runs share an address are in one pair, and so are the parts paired with either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion/jobs/diff.h"
#include "conversion/jobs/diff/image_compare.h"
#include "conversion/reading/summary.h"

namespace vexmora::diff_internal {

// The pairs, each with the ranges found in its parts (the first `listed_ranges` of them by
// address) and the bytes each part has in its image, by the lowest address a pair writes.
std::vector<PartDiff> PairParts(const FlashSummary& found_a, const FlashSummary& found_b,
                                const ImageComparison& compared, std::size_t listed_ranges);

}  // namespace vexmora::diff_internal
