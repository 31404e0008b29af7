// The records of one run read again by address, from where the reading of that run stands:
// the data records of the run's kind that go on at the address reached, the lines between
// them (other lines, records of no bytes) passed over, and of their data pairs those at the
// addresses wanted handed on. For any job that reads a file's bytes again run by run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion/base/address_range.h"
#include "conversion/format/records.h"
#include "conversion/io/line_reader.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {

// Where the reading of a run stands: the line of its next record that may hold bytes wanted.
struct RunCursor {
  std::uint64_t offset = 0;   // the file offset of that line
  std::uint64_t address = 0;  // where that record's data starts
  std::uint64_t records = 0;  // the run's records before it
  std::uint64_t line = 0;     // its line number
};

// `Sink` takes the pairs found at the addresses wanted:
// sink.Pairs(const char* hex, std::uint64_t address, std::size_t pairs), the bytes from
// `address` on. A sink that also takes them decoded,
// sink.Bytes(const std::uint8_t* bytes, std::uint64_t address, std::size_t size),
// gets runs of Record64 lines that way, decoded many at once. A template, so that the
// walk costs no call per record.
template <typename Sink>
class RunWalker {
 public:
  RunWalker(const std::string& path, std::size_t buffer_size, Sink& sink)
      : windows_(path, buffer_size), sink_(sink) {}

  // Walks the run of `kind` records from `cursor` for the bytes at `wanted`, until its
  // records reach the end of `wanted` or the run's `records` records are read. Each of the
  // run's records met moves `cursor` to it, so that a later walk of the run starts again
  // there. False where the file no longer reaches the cursor.
  bool Start(char kind, RunCursor& cursor, AddressRange wanted, std::uint64_t records) {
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
    records_ = cursor.records;
    next_address_ = cursor.address;
    next_line_number_ = cursor.line;
    in_run_ = false;
    return true;
  }

  // Reads the next piece of a line, or Record64 lines; false where the file ends first,
  // which ends the walk.
  bool ReadPiece() {
    if constexpr (requires(Sink& sink, const std::uint8_t* bytes) { sink.Bytes(bytes, std::uint64_t{}, std::size_t{}); }) {
      if (TakeRecords()) return true;
    }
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

  bool walking() const noexcept { return walking_; }
  // The number of the line being read.
  std::uint64_t line() const noexcept { return line_; }
  // The text read by all walks so far.
  std::uint64_t consumed() const noexcept { return consumed_; }

 private:
  // The run's Record64 lines at the start of the window, as many as are wanted.
  bool TakeRecords() {
    if (kind_ != '3' || next_address_ >= wanted_.end) return false;
    // Empty inside a line.
    const std::string_view window = reader_->Window(kMaxDataRecordSize);
    if (window.size() < kMaxDataRecordSize) return false;
    const std::uint64_t wanted = (wanted_.end - next_address_ + kMaxRecordData - 1) / kMaxRecordData;
    const std::size_t most = static_cast<std::size_t>(std::min({run_records_ - records_, wanted, std::uint64_t{kTaken}}));
    if (most == 0) return false;
    const Record64Run run = DecodeRecord64Run(window.data(), std::min(window.size(), most * kMaxDataRecordSize), most, taken_);
    if (run.records == 0 || run.first_address != next_address_) return false;
    // A later walk of this run starts again at the last record taken.
    line_ = next_line_number_ + run.records - 1;
    *cursor_ = {reader_->OffsetOf(window.data() + run.last), next_address_ + (run.records - 1) * kMaxRecordData,
                records_ + run.records - 1, line_};
    next_line_number_ += run.records;
    next_line_ = reader_->OffsetOf(window.data() + run.length);
    reader_->Consume(run.length);
    consumed_ += run.records * kRecord64Length;
    const AddressRange taken = AddressRange::Sized(next_address_, run.records * kMaxRecordData);
    const AddressRange given = taken.Intersection(wanted_);
    if (!given.empty()) sink_.Bytes(taken_ + (given.first - taken.first), given.first, static_cast<std::size_t>(given.size()));
    next_address_ = taken.end;
    records_ += run.records;
    if (next_address_ >= wanted_.end || records_ == run_records_) walking_ = false;
    return true;
  }

  void StartLine() {
    line_ = next_line_number_++;
    std::uint32_t address = 0;
    in_run_ = DataRecordType(head_.head()) == kind_ && DataRecordAddress(head_.head(), kind_, address) &&
              address == next_address_;
    if (!in_run_) return;
    // A later walk of this run starts again at this record.
    *cursor_ = {next_line_, next_address_, records_, line_};
    line_bytes_ = 0;
    pairs_.Reset(DataOffsetOf(kind_));
  }

  void AppendPairs(const char* hex, std::size_t pairs) {
    const std::uint64_t first = next_address_ + line_bytes_;
    line_bytes_ += pairs;
    const AddressRange wanted = AddressRange::Sized(first, pairs).Intersection(wanted_);
    if (wanted.empty()) return;
    sink_.Pairs(hex + 2 * (wanted.first - first), wanted.first, static_cast<std::size_t>(wanted.size()));
  }

  LineWindows windows_;
  Sink& sink_;
  LineReader* reader_ = nullptr;
  std::uint64_t next_line_ = 0;  // offset of the line the reader gives next
  std::uint64_t next_line_number_ = 0;
  std::uint64_t line_ = 0;
  std::uint64_t consumed_ = 0;

  // The walk.
  bool walking_ = false;
  char kind_ = '3';
  RunCursor* cursor_ = nullptr;
  AddressRange wanted_;
  std::uint64_t run_records_ = 0;
  std::uint64_t records_ = 0;  // of the run, read so far

  LineHead head_;
  bool in_run_ = false;  // the line being read is the run's next record
  std::uint64_t next_address_ = 0;
  std::uint64_t line_bytes_ = 0;
  HexPairStream<PairsTo<&RunWalker::AppendPairs>> pairs_{{this}};

  // Record64 lines taken at once, and their bytes.
  static constexpr std::size_t kTaken = 256;
  std::uint8_t taken_[kTaken * kMaxRecordData];
};

}  // namespace vexmora
