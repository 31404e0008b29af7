#include "conversion/jobs/patch/run_record_reader.h"

#include <algorithm>

#include "conversion/jobs/patch/change_sources.h"

namespace vexmora::patch_internal {

RunRecordReader::RunRecordReader(const std::string& path, std::size_t buffer_size,
                                 const std::vector<RecordRun>& runs, Pairs& out)
    : path_(path), runs_(runs), out_(out), windows_(path, buffer_size) {
  cursors_.reserve(runs_.size());
  for (const RecordRun& run : runs_) cursors_.push_back({run.changed_line, run.changed.first});
}

void RunRecordReader::Start(const Segment& segment) {
  segment_ = segment;
  active_ = true;
  const Cursor& cursor = cursors_[segment.run];
  if (reader_ == nullptr || cursor.offset != next_line_) {
    reader_ = &ReaderAt(cursor.offset);
    next_line_ = cursor.offset;
  }
  next_address_ = cursor.address;
  in_run_ = false;
}

LineReader& RunRecordReader::ReaderAt(std::uint64_t offset) {
  LineReader* reader = windows_.At(offset);
  if (reader == nullptr) ThrowChanged(path_);
  return *reader;
}

void RunRecordReader::ReadPiece() {
  LinePiece piece;
  if (!reader_->Next(piece)) ThrowChanged(path_);  // the first reading met the records
  head_.Feed(piece);
  const RecordRun& run = runs_[segment_.run];
  if (piece.starts_line) {
    // The run's records are those of its kind that go on where it stands; the lines
    // between them (other lines, records of no bytes) are passed over.
    std::uint32_t address = 0;
    in_run_ = DataRecordType(head_.head()) == run.kind && DataRecordAddress(head_.head(), run.kind, address) &&
              address == next_address_;
    if (in_run_) {
      // A later segment of this run starts again at this record.
      cursors_[segment_.run] = {next_line_, next_address_};
      line_bytes_ = 0;
      pairs_.Reset(4 + AddressDigits(run.kind));
    }
  }
  if (in_run_) pairs_.Feed(piece.text);
  if (!piece.ends_line) return;
  next_line_ = reader_->NextLineOffset();
  if (!in_run_ || line_bytes_ == 0) return;
  in_run_ = false;
  next_address_ += line_bytes_;
  if (next_address_ >= segment_.bytes.end) active_ = false;
}

// A record's data pairs as they come: those inside the segment go on.
void RunRecordReader::AppendPairs(const char* hex, std::size_t pairs) {
  const std::uint64_t first = next_address_ + line_bytes_;
  line_bytes_ += pairs;
  const AddressRange bytes = AddressRange::Sized(first, pairs).Intersection(segment_.bytes);
  if (bytes.empty()) return;
  out_.SegmentPairs(hex + 2 * (bytes.first - first), bytes, segment_.run);
}

}  // namespace vexmora::patch_internal
