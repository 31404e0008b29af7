// Runs of records as the first reading meets them: whether the records ascend, and the runs
// a second reading must read again where they do not.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/jobs/patch/change_sources.h"

namespace vexmora::patch_internal {

// Data records in file order, each where the one before it ended, of one kind and one part,
// with no record between them that holds data elsewhere: where a second reading finds a
// changed record's bytes again.
struct RecordRun {
  char kind = '3';
  AddressRange addresses;
  std::size_t part_change = kNoChange;  // the change that gives its part's bytes, for S3
  std::uint64_t stream = 0;             // the part's data bytes before its first record
  // From where its first changed record starts to where its last one ends.
  AddressRange changed;
  std::uint64_t changed_line = 0;  // the file offset of the first one's line
  std::uint64_t changed_line_number = 0;
};

// A data record with bytes where the image has them.
struct PlacedRecord {
  char kind = '3';
  AddressRange bytes;
  std::uint64_t line = 0;  // the file offset of its line
  std::uint64_t line_number = 0;
  bool changed = false;
  std::size_t part_change = kNoChange;  // as the run it starts would hold them
  std::uint64_t stream = 0;
};

class RunLog {
 public:
  // Into the run it goes on, or the next.
  void Placed(const PlacedRecord& record) {
    const AddressRange& bytes = record.bytes;
    if (bytes.empty()) return;
    if (!in_run_ || run_.kind != record.kind || run_.addresses.end != bytes.first) {
      EndRun();
      run_ = RecordRun();
      run_.kind = record.kind;
      run_.addresses = {bytes.first, bytes.first};
      run_.part_change = record.kind == '3' ? record.part_change : kNoChange;
      run_.stream = record.stream;
      in_run_ = true;
    }
    if (record.changed) {
      if (run_.changed.empty()) {
        run_.changed.first = bytes.first;
        run_.changed_line = record.line;
        run_.changed_line_number = record.line_number;
      }
      run_.changed.end = bytes.end;
    }
    run_.addresses.end = bytes.end;
    if (bytes.first < high_) ascends_ = false;
    high_ = std::max(high_, bytes.end);
  }
  // Kept for the second reading: a run that changed, or one that writes again where one did.
  void EndRun();

  // Every record so far at or past the end of all before it.
  bool ascends() const noexcept { return ascends_; }
  // The runs kept, in file order.
  std::vector<RecordRun> TakeRuns() { return std::move(runs_); }

 private:
  RecordRun run_;
  bool in_run_ = false;
  bool ascends_ = true;
  std::uint64_t high_ = 0;  // the end of the data so far
  AddressRange changed_hull_;  // from the lowest to the highest changed byte of the runs so far
  std::vector<RecordRun> runs_;
};

// Addresses of a run's changed records where it is the last run to write them.
struct Segment {
  AddressRange bytes;
  std::size_t run;
};

// Each run over what the runs before it wrote: the segments by address.
std::vector<Segment> FindSegments(const std::vector<RecordRun>& runs);

}  // namespace vexmora::patch_internal
