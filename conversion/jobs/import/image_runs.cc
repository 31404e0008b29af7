/*
 * Reads each input once, in file order, and joins records that continue one another into runs. The
 * index keeps address ranges and file places but no data bytes, so later steps must read again
 * from those places. A watcher, where given, sees each record on the way, while its bytes are
 * still valid.
 */
#include "conversion/jobs/import/image_runs.h"

namespace vexmora::import_internal {

ImageIndex IndexImages(const std::vector<ImportInput>& inputs, std::size_t buffer_size, ProgressMeter& meter,
                       RecordWatcher* watcher) {
  ImageIndex index;
  std::uint64_t read_before = 0;  // of the inputs before this one
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ImageRecordReader reader(inputs[i].path, inputs[i].format, inputs[i].address, std::nullopt, buffer_size);
    // Reset for each input, so no run spans two files. It points into index.runs, which may move
    // when it grows, so it is set again after each push_back.
    ImageRun* run = nullptr;
    for (ImageRecord record; reader.Next(record);) {
      ++index.records;
      if (watcher != nullptr) watcher->Record(record);
      const ImagePlace place = reader.Here();
      // Only the latest run can grow: a record that leaves a gap or goes back starts a new one,
      // even where it would continue an older run.
      if (run != nullptr && run->range.end == record.address) {
        run->range.end += record.size;
        run->last_offset = place.offset;
      } else {
        index.runs.push_back({i, AddressRange::Sized(record.address, record.size), place, place.offset});
        run = &index.runs.back();
      }
      meter.Update(read_before + reader.consumed());
    }
    index.entries.push_back(reader.entry_address());
    read_before += reader.size();
    meter.Update(read_before);
  }
  return index;
}

}  // namespace vexmora::import_internal
