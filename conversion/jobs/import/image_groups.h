// Where the image of an import has bytes, and the record groups the flash file gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/jobs/import/image_runs.h"

namespace vexmora::import_internal {

// Addresses whose bytes one run gives, where several runs write them (with the same
// bytes: other bytes are refused before) the one that starts first.
struct ImageSegment {
  AddressRange range;
  std::size_t run = 0;
};

// By address. `order`: the runs' indices by their first address.
std::vector<ImageSegment> SegmentsOf(const std::vector<ImageRun>& runs, const std::vector<std::size_t>& order);

// The runs' indices by first address, the earlier input or record first among equals.
std::vector<std::size_t> ByAddress(const std::vector<ImageRun>& runs);

// One group per stretch of following addresses, cut again at each of `starts`; in address
// order, but where `like_starts` (a flash file's group starts, in its order) are given, each
// group after the one of them at or below its first address, in that file's order.
std::vector<AddressRange> GroupsOf(const std::vector<ImageSegment>& segments, std::vector<std::uint64_t> starts,
                                   const std::vector<std::uint64_t>& like_starts);

}  // namespace vexmora::import_internal
