#include "conversion/jobs/diff/run_walker.h"

namespace vexmora {

bool RunWalker::Start(char kind, RunCursor& cursor, AddressRange wanted, std::uint64_t records,
                      RunPairSink& sink) {
  if (reader_ == nullptr || cursor.offset != next_line_) {
    reader_ = windows_.At(cursor.offset);
    if (reader_ == nullptr) return false;
    next_line_ = cursor.offset;
  }
  walking_ = true;
  kind_ = kind;
  cursor_ = &cursor;
  wanted_ = wanted;
  run_records_ = records;
  sink_ = &sink;
  records_ = cursor.records;
  next_address_ = cursor.address;
  next_line_number_ = cursor.line;
  in_run_ = false;
  return true;
}

bool RunWalker::ReadPiece() {
  LinePiece piece;
  if (!reader_->Next(piece)) {
    walking_ = false;
    return false;
  }
  consumed_ += piece.text.size();
  head_.Feed(piece);
  if (piece.starts_line) StartLine();
  if (in_run_) pairs_.Feed(piece.text);
  if (!piece.ends_line) return true;
  next_line_ = reader_->NextLineOffset();
  if (!in_run_ || line_bytes_ == 0) return true;
  in_run_ = false;
  next_address_ += line_bytes_;
  ++records_;
  if (next_address_ >= wanted_.end || records_ == run_records_) walking_ = false;
  return true;
}

void RunWalker::StartLine() {
  line_ = next_line_number_++;
  std::uint32_t address = 0;
  in_run_ = DataRecordType(head_.head()) == kind_ && DataRecordAddress(head_.head(), kind_, address) &&
            address == next_address_;
  if (!in_run_) return;
  // A later walk of this run starts again at this record.
  *cursor_ = {next_line_, next_address_, records_, line_};
  line_bytes_ = 0;
  pairs_.Reset(4 + AddressDigits(kind_));
}

void RunWalker::AppendPairs(const char* hex, std::size_t pairs) {
  const std::uint64_t first = next_address_ + line_bytes_;
  line_bytes_ += pairs;
  const AddressRange wanted = AddressRange::Sized(first, pairs).Intersection(wanted_);
  if (wanted.empty()) return;
  sink_->Pairs(hex + 2 * (wanted.first - first), wanted.first, static_cast<std::size_t>(wanted.size()));
}

}  // namespace vexmora
