// The second reading: the changed runs' records read again by address, where they are the
// last to write it, beside what the changes give there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/jobs/patch/change_plan.h"
#include "conversion/jobs/patch/change_sources.h"
#include "conversion/jobs/patch/record_runs.h"
#include "conversion/reading/run_walker.h"

namespace vexmora::patch_internal {

// What a second reading of the file needs to find the bytes that changed: the runs with a
// changed record and those that write over them later, and where each changed run's bytes
// are the last written, by address.
struct SecondReading {
  std::string path;
  std::size_t buffer_size = 0;
  std::size_t window = 0;  // into each file of changes
  const std::vector<Source>* sources = nullptr;
  const std::vector<Reach>* at = nullptr;
  std::vector<RecordRun> runs;     // in file order
  std::vector<Segment> segments;  // by address
  // Every byte of the segments, those no change gives the same before and after; else only
  // those a change gives.
  bool every_byte = false;
};

// A stretch of image bytes a change gives (or any, with every_byte), before and after the patch.
struct Stretch {
  std::uint64_t address = 0;
  std::size_t size = 0;
  const char* before = nullptr;
  const char* after = nullptr;
};

class ChangedImage {
 public:
  explicit ChangedImage(const SecondReading& plan);
  ChangedImage(const ChangedImage&) = delete;
  ChangedImage& operator=(const ChangedImage&) = delete;

  // The next stretch by address; false when there are none left.
  bool Next(Stretch& stretch);

 private:
  struct Piece {
    std::uint64_t address;
    std::size_t size;
    std::size_t at;  // in before_ and after_
  };

  // Reading goes on at the segment's first record; a later segment of the same run starts
  // again at the record where the last one ended.
  void Start(const Segment& segment);
  friend class RunWalker<ChangedImage>;
  // From the walker: of the bytes a record holds in the segment, those a change gives.
  void Pairs(const char* hex, std::uint64_t address, std::size_t pairs);
  // `bytes` as the record holds them, from `hex`, and as source `source` gives them from `offset`.
  void Add(const char* hex, const AddressRange& bytes, std::size_t source, std::uint64_t offset);
  // `bytes` as the record holds them, and as the patch leaves them.
  void AddEvery(const char* hex, const AddressRange& bytes, const RecordRun& run);

  const SecondReading& plan_;
  SourceReader sources_;
  std::vector<RunCursor> cursors_;  // per run
  std::size_t run_ = 0;             // of the segment being read
  RunWalker<ChangedImage> walker_;
  std::size_t next_segment_ = 0;

  std::vector<Piece> pieces_;
  std::size_t next_piece_ = 0;
  std::string before_;
  std::string after_;
};

}  // namespace vexmora::patch_internal
