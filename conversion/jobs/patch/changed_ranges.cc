#include "conversion/jobs/patch/changed_ranges.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "conversion/base/error.h"

namespace vexmora::patch_internal {
namespace {

// The changed ranges one at a time, by address, read from one second reading.
class RangeScan {
 public:
  explicit RangeScan(const SecondReading& plan) : image_(plan) {}

  bool Next(AddressRange& range) {
    bool open = false;
    for (;;) {
      if (at_ == stretch_.size) {
        if (!image_.Next(stretch_)) {
          stretch_.size = at_ = 0;
          return open;
        }
        at_ = 0;
        // A range ends where the next stretch does not go on from it.
        if (open && stretch_.address != range.end) return true;
      }
      for (; at_ < stretch_.size; ++at_) {
        const bool differs = stretch_.before[at_] != stretch_.after[at_];
        if (open && !differs) return true;
        if (!differs) continue;
        const std::uint64_t address = stretch_.address + at_;
        if (!open) range.first = address;
        range.end = address + 1;
        open = true;
      }
    }
  }

 private:
  ChangedImage image_;
  Stretch stretch_;
  std::size_t at_ = 0;
};

// A range's bytes before or after, from a second reading of their own that follows behind
// the one that finds the ranges.
class RangeBytes {
 public:
  RangeBytes(const SecondReading& plan, bool after) : image_(plan), after_(after), path_(plan.path) {}

  void Give(const AddressRange& range, PatchSink& sink) {
    std::uint64_t want = range.first;
    while (want < range.end) {
      if (at_ == stretch_.size) {
        if (!image_.Next(stretch_)) ThrowChanged(path_);
        at_ = 0;
      }
      const std::uint64_t address = stretch_.address + at_;
      if (address + (stretch_.size - at_) <= want) {
        at_ = stretch_.size;
        continue;
      }
      if (address > want) ThrowChanged(path_);  // read differently than the first time
      at_ += static_cast<std::size_t>(want - address);
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(stretch_.size - at_, range.end - want));
      for (std::size_t i = at_; i < at_ + size; ++i) {
        if (stretch_.before[i] == stretch_.after[i]) ThrowChanged(path_);
      }
      const std::string_view bytes(after_ ? stretch_.after + at_ : stretch_.before + at_, size);
      after_ ? sink.After(bytes) : sink.Before(bytes);
      at_ += size;
      want += size;
    }
  }

 private:
  ChangedImage image_;
  bool after_;
  const std::string& path_;
  Stretch stretch_;
  std::size_t at_ = 0;
};

// A failure of the file read again names it.
template <typename Reading>
void ReadAgain(const std::string& path, Reading reading) {
  try {
    reading();
  } catch (const FileError& error) {
    if (!error.path().empty()) throw;
    throw FileError(error.what(), path);
  }
}

}  // namespace

void CountRanges(const SecondReading& plan, std::size_t listed, PatchResult& result) {
  RangeTally tally(listed);
  ReadAgain(plan.path, [&] {
    ChangedImage image(plan);
    Stretch stretch;
    while (image.Next(stretch)) tally.Add(stretch.address, stretch.before, stretch.after, stretch.size);
  });
  tally.Into(result);
}

void ListRanges(const SecondReading& plan, const PatchResult& result, PatchSink& sink) {
  ReadAgain(plan.path, [&] {
    RangeScan scan(plan);
    RangeBytes before(plan, false);
    RangeBytes after(plan, true);
    AddressRange range;
    std::uint64_t ranges = 0;
    std::uint64_t bytes = 0;
    while (scan.Next(range)) {
      ++ranges;
      bytes += range.size();
      sink.Range(range);
      before.Give(range, sink);
      after.Give(range, sink);
    }
    if (ranges != result.range_count || bytes != result.bytes) ThrowChanged(plan.path);
  });
}

}  // namespace vexmora::patch_internal
