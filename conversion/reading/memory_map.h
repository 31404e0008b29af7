// One memory map of a whole flash file: every run of records by address, the gaps between
// them, and the addresses written more than once, by which runs and whose bytes stand there
// (the later run's, as export and diff read the image). Built in memory that grows with the
// runs, never with the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/reading/summary.h"

namespace vexmora {

// Writers of one overlap listed in full; of any more, only the latest this many.
inline constexpr std::size_t kListedWriters = 8;

// A run of records, as the map names it: its part, its first line and its record type.
struct MapWriter {
  unsigned part = 0;
  std::uint64_t line = 0;
  char kind = '3';  // '1', '2' or '3'
  bool operator==(const MapWriter&) const = default;
};

struct MapEntry {
  enum class Type { kRun, kGap, kOverlap };
  Type type = Type::kRun;
  // As the image holds it: a run that goes on past FFFFFFFF ends past it.
  AddressRange range;
  // A run: itself. An overlap: its writers in file order, the last the one whose bytes the
  // image keeps; the latest kListedWriters where there are more. A gap: none.
  std::vector<MapWriter> writers;
  std::uint64_t records = 0;       // of a run
  std::uint64_t writer_count = 0;  // of an overlap, every one; 1 for a run
  bool operator==(const MapEntry&) const = default;
};

struct MemoryMap {
  // By first address; a run before the overlap it begins at the same address, runs that
  // start together in file order.
  std::vector<MapEntry> entries;
  AddressRange span;  // from the lowest address written to past the highest; empty without runs
  std::uint64_t runs = 0;
  std::uint64_t gaps = 0;
  std::uint64_t overlaps = 0;
  std::uint64_t run_bytes = 0;      // every run's bytes, those written over counted each time
  std::uint64_t gap_bytes = 0;
  std::uint64_t overlap_bytes = 0;  // addresses written more than once, each counted once
  std::uint64_t image_bytes = 0;    // addresses written at all
  bool operator==(const MemoryMap&) const = default;
};

// The map of every run the reading kept (RunsKept::kAll, as InspectFlashFile reads), S1
// and S2 runs among them: sorted by address and swept once.
MemoryMap MapMemory(const FlashSummary& summary);

}  // namespace vexmora
