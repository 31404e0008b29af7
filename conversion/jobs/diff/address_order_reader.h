// The second reading of a file whose records do not ascend: its runs read again in address
// order, and of the addresses written more than once, the later record's bytes queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/jobs/diff/image_queue.h"
#include "conversion/jobs/diff/run_walker.h"
#include "conversion/reading/summary.h"

namespace vexmora::diff_internal {

// A run of one file, as the second reading needs it.
struct RunPlace {
  char kind = '3';
  AddressRange range;
  std::uint64_t records = 0;
  unsigned part = 0;
  std::uint64_t line = 0;  // of its first record
};

// The runs of every part, in file order.
std::vector<RunPlace> RunPlaces(const FlashSummary& found);

class AddressOrderReader {
 public:
  // `offsets`: where each run starts in the file, as the first reading found them.
  AddressOrderReader(const std::string& path, std::vector<RunPlace> runs,
                     const std::vector<std::uint64_t>& offsets, std::size_t buffer_size);

  ImageQueue& queue() noexcept { return queue_; }
  std::uint64_t consumed() const noexcept { return walker_.consumed(); }

  // Queues the next image bytes; false when there are none left.
  bool Fill();

 private:
  // Addresses where one run's bytes are the last written.
  struct Segment {
    AddressRange range;
    std::size_t run;
  };

  void Start(const Segment& segment);
  friend class RunWalker<AddressOrderReader>;
  void Pairs(const char* hex, std::uint64_t address, std::size_t pairs);

  std::string path_;
  std::vector<RunPlace> runs_;
  std::vector<RunCursor> cursors_;
  std::vector<Segment> segments_;  // by address
  std::size_t next_ = 0;
  std::size_t run_ = 0;  // of the segment being read
  RunWalker<AddressOrderReader> walker_;
  ImageQueue queue_;
};

}  // namespace vexmora::diff_internal
