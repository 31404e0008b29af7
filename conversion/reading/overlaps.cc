#include "conversion/reading/overlaps.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "conversion/base/wording.h"
#include "conversion/format/records.h"

namespace vexmora {
namespace overlaps_internal {

using PartPair = std::pair<unsigned, unsigned>;

std::string SweptAddress(std::uint64_t address) { return HexDigits(address % kAddressSpace, 8); }

// `run` as ranges within 32 bits: the part past FFFFFFFF goes on at 00000000.
void AddWithin32Bits(std::vector<PartRange>& ranges, const PartRange& run) {
  const AddressRange& range = run.range;
  if (range.size() >= kAddressSpace) {
    ranges.push_back({{0, kAddressSpace}, run.part});
  } else if (range.end > kAddressSpace) {
    ranges.push_back({{range.first, kAddressSpace}, run.part});
    ranges.push_back({{0, range.end - kAddressSpace}, run.part});
  } else {
    ranges.push_back(run);
  }
}

// The ranges of one part from `begin` on, sorted and joined where they meet.
void JoinPartRanges(std::vector<PartRange>& ranges, std::size_t begin) {
  std::sort(ranges.begin() + static_cast<std::ptrdiff_t>(begin), ranges.end(),
            [](const PartRange& x, const PartRange& y) { return x.range.first < y.range.first; });
  std::size_t kept = begin;
  for (std::size_t k = begin + 1; k < ranges.size(); ++k) {
    if (ranges[kept].range.Touches(ranges[k].range)) {
      ranges[kept].range = ranges[kept].range.Hull(ranges[k].range);
    } else {
      ranges[++kept] = ranges[k];
    }
  }
  if (ranges.size() > begin) ranges.resize(kept + 1);
}

// Each part's addresses of `runs` (ordered by part) as ranges within 32 bits, ordered by
// part, each part's sorted and joined where they meet: any two ranges that share an
// address are of two parts.
std::vector<PartRange> RangesWithin32Bits(const std::vector<PartRange>& runs) {
  std::vector<PartRange> ranges;
  ranges.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size();) {
    const unsigned part = runs[i].part;
    const std::size_t begin = ranges.size();
    for (; i < runs.size() && runs[i].part == part; ++i) AddWithin32Bits(ranges, runs[i]);
    JoinPartRanges(ranges, begin);
  }
  return ranges;
}

// The sweep: ranges by address, each met with those still open where it starts. Those all
// hold that address, so every two of them are a pair found before: no more are ever open
// than a few. Pairs in the order they first meet, up to kListedOverlaps; `more` where
// another pair meets after those.
std::vector<PartPair> PairsThatMeet(const std::vector<PartRange>& ranges, bool& more) {
  std::vector<std::uint32_t> order(ranges.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const PartRange& a = ranges[x];
    const PartRange& b = ranges[y];
    return a.range.first != b.range.first ? a.range.first < b.range.first : a.part < b.part;
  });
  std::vector<PartPair> found;
  std::vector<std::uint32_t> open;
  for (const std::uint32_t index : order) {
    const PartRange& range = ranges[index];
    std::erase_if(open, [&](std::uint32_t o) { return ranges[o].range.end <= range.range.first; });
    for (const std::uint32_t o : open) {
      const PartPair pair = std::minmax(ranges[o].part, range.part);
      if (std::find(found.begin(), found.end(), pair) != found.end()) continue;
      if (found.size() == kListedOverlaps) {
        more = true;
        return found;
      }
      found.push_back(pair);
    }
    open.push_back(index);
  }
  return found;
}

// The ranges of `part` among ranges ordered by part.
std::pair<std::size_t, std::size_t> RangesOf(const std::vector<PartRange>& ranges, unsigned part) {
  const auto [begin, end] = std::equal_range(
      ranges.begin(), ranges.end(), PartRange{{}, part},
      [](const PartRange& x, const PartRange& y) { return x.part < y.part; });
  return {static_cast<std::size_t>(begin - ranges.begin()), static_cast<std::size_t>(end - ranges.begin())};
}

// From the lowest first address of `part`'s runs (ordered by part, then first address) to
// the highest end.
AddressRange SpanOf(const std::vector<PartRange>& runs, unsigned part) {
  const auto [begin, end] = RangesOf(runs, part);
  AddressRange span = runs[begin].range;
  for (std::size_t run = begin; run != end; ++run) span.end = std::max(span.end, runs[run].range.end);
  return span;
}

// Where the ranges of two parts meet: the lowest range both write, and how many there are.
void AddWhereTheyMeet(PartOverlap& pair, const std::vector<PartRange>& ranges, const PartPair& parts) {
  auto [i, i_end] = RangesOf(ranges, parts.first);
  auto [j, j_end] = RangesOf(ranges, parts.second);
  // Both parts' ranges in address order, side by side.
  while (i < i_end && j < j_end) {
    const AddressRange both = ranges[i].range.Intersection(ranges[j].range);
    if (!both.empty() && pair.ranges++ == 0) {
      pair.first = static_cast<std::uint32_t>(both.first);
      pair.last = static_cast<std::uint32_t>(both.last());
    }
    if (ranges[i].range.end < ranges[j].range.end) {
      ++i;
    } else {
      ++j;
    }
  }
}

}  // namespace overlaps_internal

void AddOverlapWarnings(std::vector<std::string>& warnings, const PartOverlaps& overlaps) {
  using overlaps_internal::SweptAddress;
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

void OverlapSweep::Add(unsigned part, AddressRange range) {
  if (unchecked_ || range.empty()) return;
  // Runs of a part that meet are one to the sweep: a part written backwards keeps one.
  if (!runs_.empty() && runs_.back().part == part) {
    AddressRange& last = runs_.back().range;
    if (last.Touches(range)) {
      last = last.Hull(range);
      return;
    }
    // Data that went past FFFFFFFF goes on at 00000000: one run from where it began.
    if (last.end >= kAddressSpace && range.first <= last.end - kAddressSpace) {
      last.end = std::max(last.end, range.end + kAddressSpace);
      return;
    }
  }
  if (runs_.size() == kSweptRuns) {
    unchecked_ = true;
    std::vector<PartRange>().swap(runs_);
    return;
  }
  runs_.push_back({range, part});
}

PartOverlaps OverlapSweep::Finish(const std::function<std::string(unsigned)>& name) {
  using namespace overlaps_internal;
  PartOverlaps result;
  result.unchecked = unchecked_;
  if (unchecked_) return result;
  std::sort(runs_.begin(), runs_.end(), [](const PartRange& x, const PartRange& y) {
    return x.part != y.part ? x.part < y.part : x.range.first < y.range.first;
  });
  const std::vector<PartRange> ranges = RangesWithin32Bits(runs_);
  for (const PartPair& parts : PairsThatMeet(ranges, result.more)) {
    PartOverlap pair;
    pair.earlier = name(parts.first);
    pair.later = name(parts.second);
    const AddressRange earlier = SpanOf(runs_, parts.first);
    const AddressRange later = SpanOf(runs_, parts.second);
    pair.earlier_first = earlier.first;
    pair.earlier_last = earlier.last();
    pair.later_first = later.first;
    pair.later_last = later.last();
    AddWhereTheyMeet(pair, ranges, parts);
    result.pairs.push_back(std::move(pair));
  }
  return result;
}

}  // namespace vexmora
