// Where parts write the same load addresses: a sweep over their runs of addresses sorted
// by address, in memory that grows with the runs, never with the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"

namespace vexmora {

// Pairs of parts said in full; of any more, only that there are more.
inline constexpr std::size_t kListedOverlaps = 10;
// Runs a sweep keeps, a part's runs that meet taken as one; past this it checks nothing.
inline constexpr std::size_t kSweptRuns = std::size_t{1} << 18;

// Two parts that write some of the same addresses, the later one over the earlier.
struct PartOverlap {
  std::string earlier;  // the parts as numbered where they are listed
  std::string later;
  // Each part's first and last address; a last address past FFFFFFFF wraps to 00000000.
  std::uint64_t earlier_first = 0;
  std::uint64_t earlier_last = 0;
  std::uint64_t later_first = 0;
  std::uint64_t later_last = 0;
  // The lowest range of addresses both write, and how many such ranges there are.
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint64_t ranges = 0;
  bool operator==(const PartOverlap&) const = default;
};

struct PartOverlaps {
  // By the address where each pair first meets, up to kListedOverlaps.
  std::vector<PartOverlap> pairs;
  bool more = false;       // more pairs meet than those listed
  bool unchecked = false;  // more runs than kSweptRuns: no pair is known
  bool operator==(const PartOverlaps&) const = default;
};

// One line per pair listed, then one for more pairs or for parts left unchecked.
void AddOverlapWarnings(std::vector<std::string>& warnings, const PartOverlaps& overlaps);

// Addresses one part writes.
struct PartRange {
  AddressRange range;
  unsigned part = 0;
};

// Takes the runs of addresses part by part, in the order they are written, and finds the
// pairs of parts that write the same addresses.
class OverlapSweep {
 public:
  // Part `part` writes `range`, which starts below 2^32 and goes on at 00000000 where it
  // ends past FFFFFFFF; a part of a higher number is written later.
  void Add(unsigned part, AddressRange range);
  // Once every run is added; `name` says a part's number as the findings show it.
  PartOverlaps Finish(const std::function<std::string(unsigned)>& name);

 private:
  std::vector<PartRange> runs_;
  bool unchecked_ = false;
};

}  // namespace vexmora
