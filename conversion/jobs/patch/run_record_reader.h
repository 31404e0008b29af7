// A run's records read again by address: from where a run's changed records start, the
// data pairs each record holds of one segment's addresses, the lines between them passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/jobs/patch/record_runs.h"
#include "conversion/reading/run_walker.h"

namespace vexmora::patch_internal {

class RunRecordReader {
 public:
  // Given, as the records hold them, the hex digits of a segment's bytes: `hex` those of
  // `bytes`, of run `run`.
  class Sink {
   public:
    virtual void SegmentPairs(const char* hex, const AddressRange& bytes, std::size_t run) = 0;

   protected:
    ~Sink() = default;
  };

  RunRecordReader(const std::string& path, std::size_t buffer_size, const std::vector<RecordRun>& runs, Sink& out);

  // Reading goes on at the segment's first record; a later segment of the same run starts
  // again at the record where the last one ended.
  void Start(const Segment& segment);
  // The segment is not read to its end yet.
  bool active() const noexcept { return walker_.walking(); }
  // The next piece of a line, its pairs in the segment to `out`.
  void ReadPiece();

 private:
  friend class RunWalker<RunRecordReader>;
  // From the walker: pairs of the segment's bytes from `address` on.
  void Pairs(const char* hex, std::uint64_t address, std::size_t pairs) {
    out_.SegmentPairs(hex, AddressRange::Sized(address, pairs), run_);
  }

  const std::string& path_;
  const std::vector<RecordRun>& runs_;
  Sink& out_;
  std::vector<RunCursor> cursors_;
  std::size_t run_ = 0;
  RunWalker<RunRecordReader> walker_;
};

}  // namespace vexmora::patch_internal
