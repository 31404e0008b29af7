// A flash file's image read again run by run in address order, once a first reading has
// found its runs: of the addresses written more than once, the later record's bytes queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/reading/image_queue.h"
#include "conversion/reading/run_walker.h"
#include "conversion/reading/summary.h"

namespace vexmora {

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

// Every address a run can write: past FFFFFFFF too, for data that runs over.
inline constexpr AddressRange kAnyAddress{0, std::uint64_t{1} << 40};

class ImageReader {
 public:
  // `offsets`: where each run starts in the file, as the first reading found them. Only
  // the addresses `within` are read.
  ImageReader(const std::string& path, std::vector<RunPlace> runs, const std::vector<std::uint64_t>& offsets,
              std::size_t buffer_size, AddressRange within = kAnyAddress);

  // Where the image has bytes, by address: the stretches each written last by one run.
  struct Segment {
    AddressRange range;
    std::size_t run;
  };
  const std::vector<Segment>& segments() const noexcept { return segments_; }
  const std::vector<RunPlace>& runs() const noexcept { return runs_; }

  ImageQueue& queue() noexcept { return queue_; }
  std::uint64_t consumed() const noexcept { return walker_.consumed(); }

  // Queues the next image bytes; false when there are none left.
  bool Fill();

 private:
  void Start(const Segment& segment);
  friend class RunWalker<ImageReader>;
  void Pairs(const char* hex, std::uint64_t address, std::size_t pairs);
  void Bytes(const std::uint8_t* bytes, std::uint64_t address, std::size_t size);

  std::string path_;
  std::vector<RunPlace> runs_;
  std::vector<RunCursor> cursors_;
  std::vector<Segment> segments_;  // by address
  std::size_t next_ = 0;
  std::size_t run_ = 0;  // of the segment being read
  RunWalker<ImageReader> walker_;
  ImageQueue queue_;
};

}  // namespace vexmora
