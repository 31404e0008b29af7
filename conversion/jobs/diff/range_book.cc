#include "conversion/jobs/diff/range_book.h"

namespace vexmora::diff_internal {

void RangeBook::Note(DiffRange::Kind kind, Key key, AddressRange range, std::uint64_t count) {
  const std::uint64_t gap = range.first - open_range_.range.end;  // equal bytes between them
  if (open_ && open_key_ == key && open_range_.kind == kind &&
      (kind == DiffRange::Kind::kDiffer ? gap < kRangeMergeGap : gap == 0)) {
    open_range_.range.end = range.end;
    open_range_.count += count;
    return;
  }
  Close();
  open_ = true;
  open_key_ = key;
  open_range_ = {kind, range, count};
}

void RangeBook::Close() {
  if (!open_) return;
  open_ = false;
  Entry& entry = entries_[open_key_];
  ++entry.count;
  const std::uint64_t bytes = open_range_.count;
  switch (open_range_.kind) {
    case DiffRange::Kind::kDiffer: entry.differing += bytes; break;
    case DiffRange::Kind::kOnlyA: entry.removed += bytes; break;
    case DiffRange::Kind::kOnlyB: entry.added += bytes; break;
  }
  if (entry.first.size() < listed_) {
    entry.first.push_back({open_range_.kind, open_range_.range.first, open_range_.range.last(), bytes});
  }
}

}  // namespace vexmora::diff_internal
