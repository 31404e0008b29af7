#include "conversion/reading/memory_map.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

namespace vexmora {
namespace {

struct MappedRun {
  AddressRange range;
  MapWriter writer;
  std::uint64_t records = 0;
};

// Where a run starts or ends, the run by its place in file order.
struct Edge {
  std::uint64_t address = 0;
  std::size_t run = 0;
  bool starts = false;
};

// Every run in file order: parts in order, each part's runs as it wrote them.
std::vector<MappedRun> RunsInFileOrder(const FlashSummary& summary) {
  std::vector<MappedRun> runs;
  for (const PartSummary& part : summary.parts) {
    for (const DataRun& run : part.runs) {
      if (run.bytes() > 0) runs.push_back({run.range(), {part.number, run.line, run.kind}, run.records});
    }
  }
  return runs;
}

MapEntry RunEntry(const MappedRun& run) {
  return {MapEntry::Type::kRun, run.range, {run.writer}, run.records, 1};
}

// The gaps and overlaps in address order: the runs' edges swept with the runs open between
// them, which are ordered by file order so that the last is the one whose bytes stand.
std::vector<MapEntry> GapsAndOverlaps(const std::vector<MappedRun>& runs, MemoryMap& map) {
  std::vector<Edge> edges;
  edges.reserve(2 * runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    edges.push_back({runs[i].range.first, i, true});
    edges.push_back({runs[i].range.end, i, false});
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.address < y.address; });
  std::vector<MapEntry> found;
  std::set<std::size_t> open;
  for (std::size_t i = 0; i < edges.size();) {
    const std::uint64_t from = edges[i].address;
    for (; i < edges.size() && edges[i].address == from; ++i) {
      if (edges[i].starts) {
        open.insert(edges[i].run);
      } else {
        open.erase(edges[i].run);
      }
    }
    if (i == edges.size()) break;
    // Up to the next edge the same runs are open.
    const AddressRange range{from, edges[i].address};
    if (open.empty()) {
      // Runs before it and after it: a gap between them.
      found.push_back({MapEntry::Type::kGap, range, {}, 0, 0});
      ++map.gaps;
      map.gap_bytes += range.size();
      continue;
    }
    map.image_bytes += range.size();
    if (open.size() < 2) continue;
    MapEntry overlap{MapEntry::Type::kOverlap, range, {}, 0, open.size()};
    const std::size_t listed = std::min(open.size(), kListedWriters);
    overlap.writers.reserve(listed);
    for (auto at = std::prev(open.end(), static_cast<std::ptrdiff_t>(listed)); at != open.end(); ++at) {
      overlap.writers.push_back(runs[*at].writer);
    }
    found.push_back(std::move(overlap));
    ++map.overlaps;
    map.overlap_bytes += range.size();
  }
  return found;
}

}  // namespace

MemoryMap MapMemory(const FlashSummary& summary) {
  const std::vector<MappedRun> runs = RunsInFileOrder(summary);
  MemoryMap map;
  map.runs = runs.size();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    map.run_bytes += runs[i].range.size();
    map.span = i == 0 ? runs[i].range : map.span.Hull(runs[i].range);
  }
  std::vector<MapEntry> between = GapsAndOverlaps(runs, map);

  std::vector<std::size_t> by_address(runs.size());
  for (std::size_t i = 0; i < by_address.size(); ++i) by_address[i] = i;
  std::stable_sort(by_address.begin(), by_address.end(), [&](std::size_t x, std::size_t y) {
    return runs[x].range.first < runs[y].range.first;
  });
  // The runs and what lies between them, both by address, woven: a run before an overlap
  // it begins (no gap starts where a run does).
  map.entries.reserve(runs.size() + between.size());
  auto next = between.begin();
  for (const std::size_t run : by_address) {
    for (; next != between.end() && next->range.first < runs[run].range.first; ++next) {
      map.entries.push_back(std::move(*next));
    }
    map.entries.push_back(RunEntry(runs[run]));
  }
  map.entries.insert(map.entries.end(), std::make_move_iterator(next), std::make_move_iterator(between.end()));
  return map;
}

}  // namespace vexmora
