// The first reading of an import: every input's data records in file order, gathered into
// runs of records that follow each other, so memory grows with the runs and not the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/base/progress.h"
#include "conversion/jobs/import.h"
#include "conversion/jobs/import/image_records.h"

namespace vexmora::import_internal {

// Records of one input, each starting where the one before it ended.
struct ImageRun {
  std::size_t input = 0;
  AddressRange range;
  ImagePlace start;               // of its first record
  std::uint64_t last_offset = 0;  // the file offset of its last record's line
};

// Told of each data record as the first reading reads it.
class RecordWatcher {
 public:
  virtual ~RecordWatcher() = default;
  virtual void Record(const ImageRecord& record) = 0;
};

struct ImageIndex {
  std::vector<ImageRun> runs;  // inputs in the order given, each in file order
  std::uint64_t records = 0;
  std::vector<std::optional<std::uint32_t>> entries;  // per input
};

// Reads every input once; `meter` counts the bytes read of all of them.
ImageIndex IndexImages(const std::vector<ImportInput>& inputs, std::size_t buffer_size, ProgressMeter& meter,
                       RecordWatcher* watcher = nullptr);

}  // namespace vexmora::import_internal
