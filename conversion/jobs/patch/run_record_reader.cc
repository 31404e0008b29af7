#include "conversion/jobs/patch/run_record_reader.h"

#include <limits>

#include "conversion/jobs/patch/change_sources.h"

namespace vexmora::patch_internal {

RunRecordReader::RunRecordReader(const std::string& path, std::size_t buffer_size,
                                 const std::vector<RecordRun>& runs, Sink& out)
    : path_(path), runs_(runs), out_(out), walker_(path, buffer_size, *this) {
  cursors_.reserve(runs_.size());
  for (const RecordRun& run : runs_) cursors_.push_back({run.changed_line, run.changed.first, 0, 0});
}

void RunRecordReader::Start(const Segment& segment) {
  run_ = segment.run;
  // A segment ends where its bytes do, however many of the run's records that takes.
  const bool reached = walker_.Start(runs_[segment.run].kind, cursors_[segment.run], segment.bytes,
                                     std::numeric_limits<std::uint64_t>::max());
  if (!reached) ThrowChanged(path_);
}

void RunRecordReader::ReadPiece() {
  if (!walker_.ReadPiece()) ThrowChanged(path_);  // the first reading met the records
}

}  // namespace vexmora::patch_internal
