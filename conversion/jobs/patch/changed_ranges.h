// The ranges of changed bytes: counted as the bytes before and after come by address, and
// found again by second readings with their bytes for a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/jobs/patch.h"
#include "conversion/jobs/patch/changed_image.h"

namespace vexmora::patch_internal {

// Ranges of changed bytes counted as stretches of bytes before and after come by address:
// how many, how many bytes, and the first ones.
class RangeTally {
 public:
  explicit RangeTally(std::size_t listed) : listed_(listed) {}

  void Add(std::uint64_t address, const char* before, const char* after, std::size_t size) {
    // Counted in locals: the bytes compared might be the counts themselves, for all the
    // compiler knows, and would have them read again at every byte.
    std::uint64_t count = count_;
    std::uint64_t bytes = bytes_;
    std::uint64_t last = last_;
    for (std::size_t i = 0; i < size; ++i) {
      if (before[i] == after[i]) continue;
      const std::uint64_t at = address + i;
      if (bytes == 0 || at != last + 1) {
        if (ranges_.size() < listed_) ranges_.push_back(AddressRange::FirstLast(at, at));
        ++count;
      } else if (ranges_.size() == count) {
        ranges_.back().end = at + 1;
      }
      last = at;
      ++bytes;
    }
    count_ = count;
    bytes_ = bytes;
    last_ = last;
  }

  void Into(PatchResult& result) const {
    result.bytes = bytes_;
    result.range_count = count_;
    result.ranges = ranges_;
  }

 private:
  std::size_t listed_;
  std::vector<AddressRange> ranges_;
  std::uint64_t count_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t last_ = 0;
};

// The ranges counted from a second reading, where the records do not ascend.
void CountRanges(const SecondReading& plan, std::size_t listed, PatchResult& result);

// Every range of `result` to `sink`, from second readings: one finds each range, two more
// follow behind it with its bytes before and after.
void ListRanges(const SecondReading& plan, const PatchResult& result, PatchSink& sink);

}  // namespace vexmora::patch_internal
