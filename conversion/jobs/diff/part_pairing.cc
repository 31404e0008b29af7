#include "conversion/jobs/diff/part_pairing.h"

#include <algorithm>
#include <map>
#include <utility>

#include "conversion/base/address_range.h"
#include "conversion/base/disjoint_sets.h"

namespace vexmora::diff_internal {

// Each part of both files as an element of the sets: A's part n is n - 1, B's follow A's.
class PartNodes {
 public:
  explicit PartNodes(std::size_t parts_a) : parts_a_(parts_a) {}
  std::size_t A(unsigned number) const noexcept { return number - 1u; }
  std::size_t B(unsigned number) const noexcept { return parts_a_ + number - 1; }

 private:
  std::size_t parts_a_;
};

struct RunOfPart {
  AddressRange range;
  std::size_t node;
  bool b;
};

// Joins every part of A with every part of B whose runs share an address. After a run
// of one file is joined with the runs of the other still open at its start, those are one
// set: the one that ends last stands for them all.
void JoinOverlaps(std::vector<RunOfPart> runs, DisjointSets& sets) {
  std::sort(runs.begin(), runs.end(),
            [](const RunOfPart& x, const RunOfPart& y) { return x.range.first < y.range.first; });
  std::vector<RunOfPart> open[2];
  for (const RunOfPart& run : runs) {
    std::vector<RunOfPart>& other = open[run.b ? 0 : 1];
    std::erase_if(other, [&](const RunOfPart& o) { return o.range.end <= run.range.first; });
    if (!other.empty()) {
      const RunOfPart* last = &other.front();
      for (const RunOfPart& o : other) {
        sets.Join(run.node, o.node);
        if (o.range.end > last->range.end) last = &o;
      }
      const RunOfPart keep = *last;
      other.assign(1, keep);
    }
    open[run.b ? 1 : 0].push_back(run);
  }
}

DisjointSets JoinedParts(const FlashSummary& found_a, const FlashSummary& found_b, const PartNodes& nodes) {
  DisjointSets sets(found_a.parts.size() + found_b.parts.size());
  std::vector<RunOfPart> runs;
  for (const PartSummary& part : found_a.parts) {
    for (const DataRun& run : part.runs) runs.push_back({run.range(), nodes.A(part.number), false});
  }
  for (const PartSummary& part : found_b.parts) {
    for (const DataRun& run : part.runs) runs.push_back({run.range(), nodes.B(part.number), true});
  }
  JoinOverlaps(std::move(runs), sets);
  return sets;
}

DiffPart Shown(const PartSummary& part, std::uint64_t bytes) {
  DiffPart shown;
  shown.number = part.number;
  shown.address = part.first_address;
  shown.first = part.runs.front().first;
  shown.low = LowestAddress(part);
  for (const DataRun& run : part.runs) shown.end = std::max(shown.end, run.end);
  shown.bytes = bytes;
  return shown;
}

// Each pair as its parts and its ranges, by the root of its set.
std::map<std::size_t, PartDiff> PairsBySet(const FlashSummary& found_a, const FlashSummary& found_b,
                                           const ImageComparison& compared) {
  const PartNodes nodes(found_a.parts.size());
  DisjointSets sets = JoinedParts(found_a, found_b, nodes);
  std::map<std::size_t, PartDiff> pairs;
  for (const PartSummary& part : found_a.parts) {
    if (part.runs.empty()) continue;
    pairs[sets.Root(nodes.A(part.number))].a.push_back(Shown(part, compared.PartBytes(0, part.number)));
  }
  for (const PartSummary& part : found_b.parts) {
    if (part.runs.empty()) continue;
    pairs[sets.Root(nodes.B(part.number))].b.push_back(Shown(part, compared.PartBytes(1, part.number)));
  }
  for (const auto& [key, entry] : compared.book().entries()) {
    PartDiff& pair = pairs[sets.Root(key.a != 0 ? nodes.A(key.a) : nodes.B(key.b))];
    pair.range_count += entry.count;
    pair.differing_bytes += entry.differing;
    pair.added_bytes += entry.added;
    pair.removed_bytes += entry.removed;
    pair.ranges.insert(pair.ranges.end(), entry.first.begin(), entry.first.end());
  }
  return pairs;
}

std::uint64_t LowestAddress(const PartDiff& pair) {
  std::uint64_t low = ~std::uint64_t{0};
  for (const DiffPart& part : pair.a) low = std::min(low, part.low);
  for (const DiffPart& part : pair.b) low = std::min(low, part.low);
  return low;
}

std::vector<PartDiff> PairParts(const FlashSummary& found_a, const FlashSummary& found_b,
                                const ImageComparison& compared, std::size_t listed_ranges) {
  std::map<std::size_t, PartDiff> pairs = PairsBySet(found_a, found_b, compared);
  std::vector<PartDiff> ordered;
  ordered.reserve(pairs.size());
  for (auto& [root, pair] : pairs) {
    std::sort(pair.ranges.begin(), pair.ranges.end(),
              [](const DiffRange& x, const DiffRange& y) { return x.first < y.first; });
    if (pair.ranges.size() > listed_ranges) pair.ranges.resize(listed_ranges);
    pair.address_differs = pair.a.size() == 1 && pair.b.size() == 1 && pair.a[0].low != pair.b[0].low;
    ordered.push_back(std::move(pair));
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const PartDiff& x, const PartDiff& y) {
    return LowestAddress(x) < LowestAddress(y);
  });
  return ordered;
}

}  // namespace vexmora::diff_internal
