// What a flash file holds, read without writing anything: the parts as the split would
// write them, and what it would warn of; for info, and for the split's checks before it writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/progress.h"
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

}  // namespace vexmora
