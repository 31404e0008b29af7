// The images of A and B compared as their bytes come by address: the ranges that differ or
// that one file alone writes, and the bytes of each part that stand in its file's image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/reading/image_queue.h"
#include "conversion/jobs/diff/range_book.h"

namespace vexmora::diff_internal {

class ImageComparison {
 public:
  ImageComparison(std::size_t listed_ranges, bool stop_at_first_difference)
      : book_(listed_ranges), stop_at_first_difference_(stop_at_first_difference) {}

  // Compares the stretches at the front of both queues, up to where one ends or the
  // other file's next bytes begin; false to stop reading.
  bool CompareFronts(ImageQueue& a, bool a_ended, ImageQueue& b, bool b_ended);

  // `bytes` bytes of the image of A (side 0) or B (side 1) that part `part` writes.
  void Count(int side, unsigned part, std::uint64_t bytes) {
    std::vector<std::uint64_t>& counts = part_bytes_[side];
    if (counts.size() <= part) counts.resize(part + 1);
    counts[part] += bytes;
  }
  std::uint64_t PartBytes(int side, unsigned part) const noexcept {
    const std::vector<std::uint64_t>& counts = part_bytes_[side];
    return part < counts.size() ? counts[part] : 0;
  }

  // What was found forgotten, for a reading that starts again.
  void Reset();
  // Every range found is in the book.
  void Finish() { book_.Close(); }
  const RangeBook& book() const noexcept { return book_; }

 private:
  // The bytes at the front of `from` up to where the other file's next bytes begin, written
  // by the file of `side` alone.
  void TakeOnly(ImageQueue& from, const ImageQueue& other, int side);
  // The bytes at the front of both, at the same addresses.
  void TakeBoth(ImageQueue& a, ImageQueue& b);
  // Notes where `size` bytes at `address` differ.
  void CompareBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size,
                    std::uint64_t address, RangeBook::Key key);

  RangeBook book_;
  bool stop_at_first_difference_;
  std::vector<std::uint64_t> part_bytes_[2];  // per part number, of A and of B
};

}  // namespace vexmora::diff_internal
