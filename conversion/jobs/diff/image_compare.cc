#include "conversion/jobs/diff/image_compare.h"

#include <algorithm>
#include <cstring>

namespace vexmora::diff_internal {

bool ImageComparison::CompareFronts(ImageQueue& a, bool a_ended, ImageQueue& b, bool b_ended) {
  while (!a.empty() || !b.empty()) {
    if (a.empty() && !a_ended) return true;
    if (b.empty() && !b_ended) return true;
    if (b.empty() || (!a.empty() && a.front().address < b.front().address)) {
      TakeOnly(a, b, 0);
    } else if (a.empty() || b.front().address < a.front().address) {
      TakeOnly(b, a, 1);
    } else {
      TakeBoth(a, b);
    }
    if (stop_at_first_difference_ && !book_.empty()) return false;
  }
  return true;
}

void ImageComparison::Reset() {
  book_.Clear();
  for (auto& counts : part_bytes_) std::fill(counts.begin(), counts.end(), 0);
}

void ImageComparison::TakeOnly(ImageQueue& from, const ImageQueue& other, int side) {
  const ImageQueue::Stretch s = from.front();
  const std::uint64_t n =
      other.empty() ? s.size : std::min<std::uint64_t>(s.size, other.front().address - s.address);
  const RangeBook::Key key = side == 0 ? RangeBook::Key{s.part, 0} : RangeBook::Key{0, s.part};
  const AddressRange range = AddressRange::Sized(s.address, n);
  book_.Stretch(key, range);
  book_.Note(side == 0 ? DiffRange::Kind::kOnlyA : DiffRange::Kind::kOnlyB, key, range, n);
  Count(side, s.part, n);
  from.Drop(static_cast<std::size_t>(n));
}

void ImageComparison::TakeBoth(ImageQueue& a, ImageQueue& b) {
  const std::size_t n = std::min(a.front().size, b.front().size);
  const RangeBook::Key key{a.front().part, b.front().part};
  book_.Stretch(key, AddressRange::Sized(a.front().address, n));
  CompareBytes(a.data(), b.data(), n, a.front().address, key);
  Count(0, a.front().part, n);
  Count(1, b.front().part, n);
  a.Drop(n);
  b.Drop(n);
}

void ImageComparison::CompareBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size,
                                   std::uint64_t address, RangeBook::Key key) {
  if (std::memcmp(a, b, size) == 0) return;
  // Within 16 bytes any two differing bytes fall in one range.
  constexpr std::size_t kChunk = 16;
  for (std::size_t i = 0; i < size; i += kChunk) {
    const std::size_t n = size - i < kChunk ? size - i : kChunk;
    if (std::memcmp(a + i, b + i, n) == 0) continue;
    std::size_t first = n;
    std::size_t last = 0;
    std::uint64_t count = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (a[i + j] == b[i + j]) continue;
      if (first == n) first = j;
      last = j;
      ++count;
    }
    book_.Note(DiffRange::Kind::kDiffer, key, AddressRange::FirstLast(address + i + first, address + i + last),
               count);
  }
}

}  // namespace vexmora::diff_internal
