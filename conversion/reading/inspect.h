// What a flash file holds, read without writing anything: the parts as the split would
// write them, and what it would warn of; for info, and for the split's checks before it writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/base/progress.h"
#include "conversion/reading/image_queue.h"
#include "conversion/reading/summary.h"

namespace vexmora {

// Reads the record text by the split job's rules and finds what the split would; fails
// with FileError as the split job does on a missing or short file, never on the records.
FlashSummary InspectFlashFile(const std::string& path, const ProgressSink& progress,
                              const ReadingOptions& options = {});

// What a job that reads the image again by address needs of the first reading: the
// summary, and the file offset where each run starts, in the order of RunPlaces.
struct ImagePlan {
  FlashSummary summary;
  std::vector<std::uint64_t> run_offsets;
};
ImagePlan PlanImage(const std::string& path, const ProgressSink& progress, const ReadingOptions& options = {});

// What a job that reads each part again from its own place needs of the first reading:
// the summary, and where the group start record that opens each part after the first starts.
struct PartPlan {
  FlashSummary summary;
  std::vector<std::uint64_t> part_offsets;  // part 2's first, by file offset
};
PartPlan PlanParts(const std::string& path, const ProgressSink& progress, const ReadingOptions& options = {});

namespace inspect_internal {
class Inspection;
}

// The reading of PlanImage, a stretch at a time, that gives the image's bytes as it goes
// while the records ascend and each is one the reading places whole: so a job whose file
// is written that way (most are) needs no second reading.
class ImageScan {
 public:
  ImageScan(const std::string& path, const ProgressSink& progress, const ReadingOptions& options = {});
  ~ImageScan();

  // Reads the next stretch; false once the text is read.
  bool Step();
  // The image's bytes read so far, by address, while taking().
  ImageQueue& queue() noexcept { return queue_; }
  // The bytes read so far are all the image holds of the text read so far.
  bool taking() const noexcept;
  const char* header() const noexcept;
  // Once Step gave false.
  ImagePlan Finish();
  // After Finish: the queue gave the whole image.
  bool whole() const noexcept { return whole_; }

 private:
  const ProgressSink progress_;  // the reading keeps a reference to it, so a copy of its own
  ImagePlan plan_;
  ImageQueue queue_;
  std::unique_ptr<inspect_internal::Inspection> inspection_;
  bool whole_ = true;
};

}  // namespace vexmora
