// What a flash file holds, read without writing anything: the parts as the split would
// write them, and what it would warn of; for info, and for the split's checks before it writes.
#pragma once

#include <string>

#include "conversion/base/progress.h"
#include "conversion/reading/summary.h"

namespace vexmora {

// Reads the record text by the split job's rules and finds what the split would; fails
// with FileError as the split job does on a missing or short file, never on the records.
FlashSummary InspectFlashFile(const std::string& path, const ProgressSink& progress,
                              const ReadingOptions& options = {});

}  // namespace vexmora
