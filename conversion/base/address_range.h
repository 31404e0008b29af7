// Load addresses as every job speaks of them: a range from its first address up to the one
// after its last, and a set of such ranges. 64 bits wide, so a range may end at or past
// 2^32, as data that runs up to or over FFFFFFFF does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>

namespace vexmora {

struct AddressRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;  // the address after the last one

  // From `first` to `last`, both included, as reports give them.
  static constexpr AddressRange FirstLast(std::uint64_t first, std::uint64_t last) noexcept {
    return {first, last + 1};
  }
  static constexpr AddressRange Sized(std::uint64_t first, std::uint64_t size) noexcept {
    return {first, first + size};
  }

  constexpr bool empty() const noexcept { return end <= first; }
  constexpr std::uint64_t size() const noexcept { return empty() ? 0 : end - first; }
  // Meaningful where the range is not empty.
  constexpr std::uint64_t last() const noexcept { return end - 1; }

  constexpr bool Contains(std::uint64_t address) const noexcept { return address >= first && address < end; }
  constexpr bool Contains(const AddressRange& other) const noexcept {
    return other.empty() || (other.first >= first && other.end <= end);
  }
  // Some address in both.
  constexpr bool Overlaps(const AddressRange& other) const noexcept {
    return !empty() && !other.empty() && first < other.end && other.first < end;
  }
  // In both, or meeting end to start, so that the two make one range.
  constexpr bool Touches(const AddressRange& other) const noexcept {
    return first <= other.end && other.first <= end;
  }
  // The addresses in both; empty where there are none.
  constexpr AddressRange Intersection(const AddressRange& other) const noexcept {
    const std::uint64_t from = first > other.first ? first : other.first;
    const std::uint64_t to = end < other.end ? end : other.end;
    return to > from ? AddressRange{from, to} : AddressRange{from, from};
  }
  // From the lower first to the higher end: the union, where the two touch.
  constexpr AddressRange Hull(const AddressRange& other) const noexcept {
    return {first < other.first ? first : other.first, end > other.end ? end : other.end};
  }

  constexpr bool operator==(const AddressRange&) const = default;
};

// Addresses as ranges that neither overlap nor touch, by address: the union of what is added.
class AddressSet {
 public:
  // Adds every address of `range`, joining the ranges it touches.
  void Add(AddressRange range) {
    if (range.empty()) return;
    auto at = ranges_.upper_bound(range.first);
    if (at != ranges_.begin() && std::prev(at)->second >= range.first) --at;
    while (at != ranges_.end() && at->first <= range.end) {
      range = range.Hull({at->first, at->second});
      size_ -= at->second - at->first;
      at = ranges_.erase(at);
    }
    ranges_.emplace_hint(at, range.first, range.end);
    size_ += range.size();
  }

  // Every address of `range` is in the set.
  bool Covers(const AddressRange& range) const {
    if (range.empty()) return true;
    const auto at = Holding(range.first);
    return at != ranges_.end() && at->second >= range.end;
  }
  // Some address of `range` is in the set.
  bool Overlaps(const AddressRange& range) const {
    if (range.empty()) return false;
    auto at = ranges_.lower_bound(range.end);
    return at != ranges_.begin() && std::prev(at)->second > range.first;
  }

  bool empty() const noexcept { return ranges_.empty(); }
  // Addresses held.
  std::uint64_t size() const noexcept { return size_; }
  // Ranges held.
  std::size_t count() const noexcept { return ranges_.size(); }

  // The ranges by address, each as first and end.
  class Iterator {
   public:
    using Inner = std::map<std::uint64_t, std::uint64_t>::const_iterator;
    using iterator_category = std::forward_iterator_tag;
    using value_type = AddressRange;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = AddressRange;
    Iterator() = default;
    explicit Iterator(Inner at) : at_(at) {}
    AddressRange operator*() const { return {at_->first, at_->second}; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    Inner at_{};
  };
  Iterator begin() const { return Iterator(ranges_.begin()); }
  Iterator end() const { return Iterator(ranges_.end()); }

 private:
  // The range that holds `address`, or end().
  std::map<std::uint64_t, std::uint64_t>::const_iterator Holding(std::uint64_t address) const {
    auto at = ranges_.upper_bound(address);
    if (at == ranges_.begin()) return ranges_.end();
    --at;
    return at->second > address ? at : ranges_.end();
  }

  std::map<std::uint64_t, std::uint64_t> ranges_;  // first to end
  std::uint64_t size_ = 0;
};

}  // namespace vexmora
