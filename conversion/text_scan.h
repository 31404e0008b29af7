// Inside the library: one pass over a flash file's record text, a stretch at a time,
// for the jobs that read without writing (info, verify, diff).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "audit.h"
#include "file_io.h"
#include "line_reader.h"
#include "progress.h"
#include "records.h"

namespace vexmora {

// Parses exactly `text.size()` hex digits.
inline bool ParseHex(std::string_view text, std::uint32_t& value) {
  value = 0;
  for (char c : text) {
    const std::uint8_t digit = kHexValue[static_cast<unsigned char>(c)];
    if (digit == 0xFF) return false;
    value = value << 4 | digit;
  }
  return true;
}

// The last line that is not empty: where it is, how it starts, whether it is the
// checksum record, and the sum of the text before it. Empty lines after it (a final
// line end) change nothing.
class LastRecord {
 public:
  // Enough of a line to hold a checksum record whole and to show what a record starts with.
  static constexpr std::size_t kHeadSize = 24;

  void Piece(const LinePiece& piece, std::uint64_t line, std::uint64_t sum_before) {
    if (piece.starts_line) {
      tracking_ = !piece.text.empty();
      if (!tracking_) return;
      Start(piece.text.data(), piece.text.size(), line, sum_before);
      length_ = 0;
    }
    if (tracking_) length_ += piece.text.size();
  }

  // A whole line taken in place from the read buffer; never the checksum record, so
  // the sum before it is not kept.
  void Line(const char* text, std::size_t length, std::uint64_t line) {
    Start(text, length, line, 0);
    length_ = length;
    tracking_ = false;
  }

  bool seen() const noexcept { return line_ != 0; }
  std::uint64_t line() const noexcept { return line_; }
  std::string_view head() const noexcept { return {head_, head_size_}; }
  std::uint64_t length() const noexcept { return length_; }
  // Meaningful for the checksum record.
  std::uint64_t sum_before() const noexcept { return sum_before_; }

  // S7 count(2) 4353 sum(4) checksum(2): told from a group end record by its address.
  bool IsChecksumRecord() const noexcept {
    return length_ == kChecksumRecordSize && head().substr(0, 2) == "S7" &&
           head().substr(4, 4) == "4353";
  }

  ClosingRecord Closing() const noexcept {
    ClosingRecord closing;
    closing.present = IsChecksumRecord();
    std::uint32_t recorded = 0;
    closing.sum_readable = closing.present && ParseHex(head().substr(8, 4), recorded);
    closing.recorded_sum = static_cast<std::uint16_t>(recorded);
    return closing;
  }

 private:
  void Start(const char* text, std::size_t size, std::uint64_t line, std::uint64_t sum_before) {
    line_ = line;
    sum_before_ = sum_before;
    head_size_ = size < kHeadSize ? size : kHeadSize;
    std::memcpy(head_, text, head_size_);
  }

  bool tracking_ = false;
  std::uint64_t line_ = 0;
  std::uint64_t length_ = 0;
  std::uint64_t sum_before_ = 0;
  char head_[kHeadSize] = {};
  std::size_t head_size_ = 0;
};

// Whole 64-byte data records taken in place stop here, so their bytes are still in
// the cache when they are summed.
inline constexpr std::size_t kRunSize = std::size_t{16} << 10;

// Reads the text of `file` once from its current position; lines are counted from 1.
// Each Step takes one stretch: data records of 64 bytes as written, ending in CR LF, LF
// or a lone CR, go straight from the read buffer to `take_record(line)`, which takes one
// (true) only when its 142 characters hold no line end; then the next line, or the next
// piece of a long one, comes to `handle(piece, line)`.
class TextScan {
 public:
  TextScan(InputFile& file, std::size_t buffer_size, ProgressMeter& meter, LastRecord& last)
      : reader_(file, buffer_size), meter_(meter), last_(last) {}

  // False at the end of the text; records taken before it are handed on all the same.
  template <typename TakeRecord, typename Handle>
  bool Step(TakeRecord& take_record, Handle& handle) {
    const std::string_view window = reader_.Window(kMaxDataRecordSize);
    const char* const start = window.data();
    const char* const end = start + window.size();
    const char* record = start;
    const char* last_taken = nullptr;
    while (end - record >= static_cast<std::ptrdiff_t>(kMaxDataRecordSize) &&
           record - start < static_cast<std::ptrdiff_t>(kRunSize)) {
      const std::size_t taken = FullRecordLineSize(record);
      if (taken == 0 || !take_record(record)) break;
      last_taken = record;
      record += taken;
      ++line_;
      meter_.Update(consumed_ + static_cast<std::uint64_t>(record - start));
    }
    if (last_taken != nullptr) {
      const auto size = static_cast<std::size_t>(record - start);
      last_.Line(last_taken, kFullDataRecordLength, line_);
      sum_ += ByteSum(start, size);
      consumed_ += size;
      reader_.Consume(size);
      // A full run may be followed by more records in the same window.
      if (record - start >= static_cast<std::ptrdiff_t>(kRunSize)) return true;
    }
    if (!reader_.Next(piece_)) return false;
    if (piece_.starts_line) ++line_;
    last_.Piece(piece_, line_, sum_ + reader_.LineEndSum());
    sum_ += ByteSum(piece_.text.data(), piece_.text.size());
    consumed_ += piece_.text.size();
    handle(piece_, line_);
    meter_.Update(consumed_);
    return true;
  }

  // For a caller that takes runs of whole records itself: the buffered text from the
  // start of the next line (LineReader::Window), and then the account of the first
  // `size` bytes of it taken: `records` lines, `byte_sum` their bytes' sum, the last
  // of them starting at `last_record`.
  std::string_view Window(std::size_t want) { return reader_.Window(want); }
  void Took(std::size_t size, std::uint64_t records, std::uint64_t byte_sum,
            const char* last_record) {
    line_ += records;
    last_.Line(last_record, kFullDataRecordLength, line_);
    sum_ += byte_sum;
    consumed_ += size;
    reader_.Consume(size);
  }

  std::uint64_t line() const noexcept { return line_; }
  // Characters passed: line contents, and the line ends inside runs of records.
  std::uint64_t consumed() const noexcept { return consumed_; }
  std::uint64_t line_end_sum() const noexcept { return reader_.LineEndSum(); }

 private:
  LineReader reader_;
  ProgressMeter& meter_;
  LastRecord& last_;
  LinePiece piece_;
  std::uint64_t sum_ = 0;  // of the text passed, less the line ends the reader dropped
  std::uint64_t consumed_ = 0;
  std::uint64_t line_ = 0;
};

}  // namespace vexmora
