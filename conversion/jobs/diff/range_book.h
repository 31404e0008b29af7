// The ranges a diff finds, in address order, each kept with the parts its bytes belong to:
// differing bytes joined where fewer than kRangeMergeGap equal bytes lie between them, bytes
// of one file alone joined where they follow each other.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/jobs/diff.h"

namespace vexmora::diff_internal {

class RangeBook {
 public:
  struct Key {
    unsigned a = 0;  // part numbers; 0 where the file writes none of the range
    unsigned b = 0;
    auto operator<=>(const Key&) const = default;
  };
  struct Entry {
    std::vector<DiffRange> first;  // the first ones, up to the number listed
    std::uint64_t count = 0;
    std::uint64_t differing = 0;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
  };

  explicit RangeBook(std::size_t listed) : listed_(listed) {}

  // Bytes over `range` by the parts of `key`, `count` of them differing (for an only-in
  // range, every one): joined to the range open before them where they go on from it.
  void Note(DiffRange::Kind kind, Key key, AddressRange range, std::uint64_t count);
  // The open range, if any, is done.
  void Close();

  // The next bytes looked at, by the parts of `key`: a range open before them ends unless
  // they go on where the bytes before them ended, in the same parts.
  void Stretch(Key key, AddressRange looked_at) {
    if (open_ && (key != open_key_ || looked_at.first != stretch_end_)) Close();
    stretch_end_ = looked_at.end;
  }

  bool empty() const noexcept { return !open_ && entries_.empty(); }
  const std::map<Key, Entry>& entries() const noexcept { return entries_; }
  void Clear() {
    open_ = false;
    entries_.clear();
  }

 private:
  struct OpenRange {
    DiffRange::Kind kind = DiffRange::Kind::kDiffer;
    AddressRange range;
    std::uint64_t count = 0;
  };

  std::size_t listed_;
  bool open_ = false;
  Key open_key_;
  OpenRange open_range_;
  std::uint64_t stretch_end_ = 0;
  std::map<Key, Entry> entries_;
};

}  // namespace vexmora::diff_internal
