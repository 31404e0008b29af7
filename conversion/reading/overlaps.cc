#include "conversion/reading/overlaps.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "conversion/base/wording.h"
#include "conversion/format/records.h"

namespace vexmora {
namespace {

// Addresses `first` to `last`, both included, of one part.
struct SweptRange {
  std::uint32_t first;
  std::uint32_t last;
  unsigned part;
};

std::string SweptAddress(std::uint64_t address) { return HexDigits(address % kAddressSpace, 8); }

// The ranges of `part` among ranges ordered by part.
std::pair<std::size_t, std::size_t> RangesOf(const std::vector<SweptRange>& ranges, unsigned part) {
  const auto [begin, end] = std::equal_range(
      ranges.begin(), ranges.end(), SweptRange{0, 0, part},
      [](const SweptRange& x, const SweptRange& y) { return x.part < y.part; });
  return {static_cast<std::size_t>(begin - ranges.begin()), static_cast<std::size_t>(end - ranges.begin())};
}

}  // namespace

void AddOverlapWarnings(std::vector<std::string>& warnings, const PartOverlaps& overlaps) {
  for (const PartOverlap& pair : overlaps.pairs) {
    std::string where = SweptAddress(pair.first) + "-" + SweptAddress(pair.last);
    if (pair.ranges > 1) where += " and in " + Counted(pair.ranges - 1, "more range", "more ranges");
    warnings.push_back("part " + pair.earlier + " (" + SweptAddress(pair.earlier_first) + "-" +
                       SweptAddress(pair.earlier_last) + ") and part " + pair.later + " (" +
                       SweptAddress(pair.later_first) + "-" + SweptAddress(pair.later_last) + ") overlap at " +
                       where + ": the later one is what the flash keeps");
  }
  if (overlaps.more) {
    warnings.push_back("more than " + Grouped(kListedOverlaps) + " pairs of parts overlap: only the first " +
                       Grouped(kListedOverlaps) + " are said");
  }
  if (overlaps.unchecked) {
    warnings.push_back("more than " + Grouped(kSweptRuns) +
                       " runs of addresses: whether the parts overlap was not checked");
  }
}

void OverlapSweep::Add(unsigned part, std::uint32_t first, std::uint64_t end) {
  if (unchecked_ || end <= first) return;
  // Runs of a part that meet are one to the sweep: a part written backwards keeps one.
  if (!runs_.empty() && runs_.back().part == part) {
    Run& last = runs_.back();
    if (first <= last.end && end >= last.first) {
      last.first = std::min(last.first, first);
      last.end = std::max(last.end, end);
      return;
    }
    // Data that went past FFFFFFFF goes on at 00000000: one run from where it began.
    if (last.end >= kAddressSpace && first <= last.end - kAddressSpace) {
      last.end = std::max(last.end, end + kAddressSpace);
      return;
    }
  }
  if (runs_.size() == kSweptRuns) {
    unchecked_ = true;
    std::vector<Run>().swap(runs_);
    return;
  }
  runs_.push_back({first, part, end});
}

PartOverlaps OverlapSweep::Finish(const std::function<std::string(unsigned)>& name) {
  PartOverlaps result;
  result.unchecked = unchecked_;
  if (unchecked_) return result;
  std::vector<Run>& runs = runs_;
  std::sort(runs.begin(), runs.end(),
            [](const Run& x, const Run& y) { return x.part != y.part ? x.part < y.part : x.first < y.first; });

  // Each part's addresses as ranges within 32 bits, sorted and joined where they meet, so
  // that any two ranges that share an address are of two parts.
  std::vector<SweptRange> ranges;
  ranges.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size();) {
    const unsigned part = runs[i].part;
    const std::size_t begin = ranges.size();
    for (; i < runs.size() && runs[i].part == part; ++i) {
      const Run& run = runs[i];
      if (run.end - run.first >= kAddressSpace) {
        ranges.push_back({0, 0xFFFFFFFFu, part});
      } else if (run.end > kAddressSpace) {
        ranges.push_back({run.first, 0xFFFFFFFFu, part});
        ranges.push_back({0, static_cast<std::uint32_t>(run.end - kAddressSpace - 1), part});
      } else {
        ranges.push_back({run.first, static_cast<std::uint32_t>(run.end - 1), part});
      }
    }
    std::sort(ranges.begin() + static_cast<std::ptrdiff_t>(begin), ranges.end(),
              [](const SweptRange& x, const SweptRange& y) { return x.first < y.first; });
    std::size_t kept = begin;
    for (std::size_t k = begin + 1; k < ranges.size(); ++k) {
      if (ranges[k].first <= std::uint64_t{ranges[kept].last} + 1) {
        ranges[kept].last = std::max(ranges[kept].last, ranges[k].last);
      } else {
        ranges[++kept] = ranges[k];
      }
    }
    if (ranges.size() > begin) ranges.resize(kept + 1);
  }

  // The sweep: ranges by address, each met with those still open where it starts. Those
  // all hold that address, so every two of them are a pair found before: no more are ever
  // open than a few.
  std::vector<std::uint32_t> order(ranges.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    return ranges[x].first != ranges[y].first ? ranges[x].first < ranges[y].first : ranges[x].part < ranges[y].part;
  });
  std::vector<std::pair<unsigned, unsigned>> found;
  std::vector<std::uint32_t> open;
  for (const std::uint32_t index : order) {
    const SweptRange& range = ranges[index];
    std::erase_if(open, [&](std::uint32_t o) { return ranges[o].last < range.first; });
    for (const std::uint32_t o : open) {
      const std::pair<unsigned, unsigned> pair = std::minmax(ranges[o].part, range.part);
      if (std::find(found.begin(), found.end(), pair) != found.end()) continue;
      if (found.size() == kListedOverlaps) {
        result.more = true;
        break;
      }
      found.push_back(pair);
    }
    if (result.more) break;
    open.push_back(index);
  }

  for (const auto& [earlier, later] : found) {
    PartOverlap pair;
    pair.earlier = name(earlier);
    pair.later = name(later);
    const auto span = [&](unsigned part, std::uint64_t& first, std::uint64_t& last) {
      const auto [begin, end] = std::equal_range(runs.begin(), runs.end(), Run{0, part, 0},
                                                 [](const Run& x, const Run& y) { return x.part < y.part; });
      first = begin->first;
      last = begin->end - 1;
      for (auto run = begin; run != end; ++run) last = std::max(last, run->end - 1);
    };
    span(earlier, pair.earlier_first, pair.earlier_last);
    span(later, pair.later_first, pair.later_last);
    // Both parts' ranges in address order, side by side.
    auto [i, i_end] = RangesOf(ranges, earlier);
    auto [j, j_end] = RangesOf(ranges, later);
    while (i < i_end && j < j_end) {
      const std::uint32_t low = std::max(ranges[i].first, ranges[j].first);
      const std::uint32_t high = std::min(ranges[i].last, ranges[j].last);
      if (low <= high && pair.ranges++ == 0) {
        pair.first = low;
        pair.last = high;
      }
      if (ranges[i].last < ranges[j].last) {
        ++i;
      } else {
        ++j;
      }
    }
    result.pairs.push_back(std::move(pair));
  }
  return result;
}

}  // namespace vexmora
