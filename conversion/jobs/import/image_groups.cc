/*
 * Turns the runs of an import into the layout of the output: an order by address, then segments
 * that give each address to one run, then groups cut from the stretches the segments form. Each
 * step relies on the order left by the one before, and none of them reads any bytes.
 */
#include "conversion/jobs/import/image_groups.h"

#include <algorithm>
#include <numeric>

namespace vexmora::import_internal {

std::vector<std::size_t> ByAddress(const std::vector<ImageRun>& runs) {
  std::vector<std::size_t> order(runs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The indices begin ascending and the sort is stable, so runs with the same first address stay
  // in index order.
  std::stable_sort(order.begin(), order.end(),
                   [&runs](std::size_t a, std::size_t b) { return runs[a].range.first < runs[b].range.first; });
  return order;
}

std::vector<ImageSegment> SegmentsOf(const std::vector<ImageRun>& runs, const std::vector<std::size_t>& order) {
  std::vector<ImageSegment> segments;
  std::uint64_t covered = 0;  // the end of what the runs before wrote
  for (const std::size_t i : order) {
    const AddressRange range = runs[i].range;
    // Runs 0-100, 50-80 and 90-120 give 0-100 from the first, nothing from the second and 100-120
    // from the third.
    if (range.end <= covered) continue;
    segments.push_back({{std::max(range.first, covered), range.end}, i});
    covered = range.end;
  }
  return segments;
}

namespace {

// Stretches of following addresses.
std::vector<AddressRange> Stretches(const std::vector<ImageSegment>& segments) {
  std::vector<AddressRange> stretches;
  for (const ImageSegment& segment : segments) {
    if (!stretches.empty() && stretches.back().end == segment.range.first) {
      stretches.back().end = segment.range.end;
    } else {
      stretches.push_back(segment.range);
    }
  }
  return stretches;
}

}  // namespace

std::vector<AddressRange> GroupsOf(const std::vector<ImageSegment>& segments, std::vector<std::uint64_t> starts,
                                   const std::vector<std::uint64_t>& like_starts) {
  starts.insert(starts.end(), like_starts.begin(), like_starts.end());
  std::sort(starts.begin(), starts.end());
  // One address named twice (--group-at and a like file's group start) cuts once, not into an empty group.
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<AddressRange> groups;
  auto cut = starts.begin();
  for (AddressRange stretch : Stretches(segments)) {
    // Searches for a cut strictly past the stretch's start, so none makes an empty group: stretch
    // 100-200 with starts 100, 150 and 200 gives 100-150 and 150-200. `cut` only moves forward, as
    // the stretches ascend.
    cut = std::upper_bound(cut, starts.end(), stretch.first);
    for (; cut != starts.end() && *cut < stretch.end; ++cut) {
      groups.push_back({stretch.first, *cut});
      stretch.first = *cut;
    }
    groups.push_back(stretch);
  }
  if (like_starts.empty()) return groups;
  // Each group goes with the like file's group at or below it: its position there first.
  std::vector<std::pair<std::uint64_t, std::size_t>> by_address;  // start, position
  for (std::size_t i = 0; i < like_starts.size(); ++i) by_address.emplace_back(like_starts[i], i + 1);
  std::sort(by_address.begin(), by_address.end());
  // Positions count from 1, which leaves 0 for groups below every like start. With like starts
  // 2000, 1000 a group at 2000 ranks 1, one at 1000 ranks 2, and one at 500 ranks 0 and goes
  // first. The ~0 puts the search past an entry with the very same start.
  const auto rank = [&by_address](const AddressRange& group) -> std::size_t {
    const auto at = std::upper_bound(by_address.begin(), by_address.end(), std::make_pair(group.first, ~std::size_t{0}));
    return at == by_address.begin() ? 0 : std::prev(at)->second;
  };
  // Stable, so groups of equal rank stay in address order.
  std::stable_sort(groups.begin(), groups.end(),
                   [&rank](const AddressRange& a, const AddressRange& b) { return rank(a) < rank(b); });
  return groups;
}

}  // namespace vexmora::import_internal
