// Inside the library: the one pass over a flash file's record text, a stretch at a time,
// under every job that reads it (split, info, verify, diff). It keeps the line count, the
// last record, the byte sum and the progress, which counts line contents, not line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "conversion/base/progress.h"
#include "conversion/format/flash_file.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/io/line_reader.h"
#include "conversion/reading/flash_input.h"

namespace vexmora {

// A step stops taking Record64 lines in place once it has taken this many bytes of them,
// so their bytes are still in the cache when they are summed.
inline constexpr std::size_t kRecord64RunSize = std::size_t{16} << 10;

// The line that the pieces passed belong to: its kind, its first characters (as many as
// the address field needs) and its length so far.
class LineHead {
 public:
  void Feed(const LinePiece& piece) {
    if (piece.starts_line) {
      kind_ = KindOfLine(piece.text);
      head_size_ = piece.text.size() < kDataOffset ? piece.text.size() : kDataOffset;
      std::memcpy(head_, piece.text.data(), head_size_);
      length_ = 0;
    }
    length_ += piece.text.size();
  }

  RecordKind kind() const noexcept { return kind_; }
  std::string_view head() const noexcept { return {head_, head_size_}; }
  std::uint64_t length() const noexcept { return length_; }

 private:
  RecordKind kind_ = RecordKind::kOther;
  char head_[kDataOffset] = {};
  std::size_t head_size_ = 0;
  std::uint64_t length_ = 0;
};

// Reads the text of `file` once from its current position; lines are counted from 1.
// Each Step takes one stretch: data records of 64 bytes as written, ending in CR LF, LF
// or a lone CR, go straight from the read buffer to `take_record(record, line)`, which takes one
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
           record - start < static_cast<std::ptrdiff_t>(kRecord64RunSize)) {
      const std::size_t taken = Record64LineSize(record);
      if (taken == 0 || !take_record(record, line_ + 1)) break;
      last_taken = record;
      record += taken;
      ++line_;
      content_ += kRecord64Length;
      meter_.Update(content_);
    }
    if (last_taken != nullptr) {
      const auto size = static_cast<std::size_t>(record - start);
      last_.Line(last_taken, kRecord64Length, line_);
      sum_ += ByteSum(start, size);
      consumed_ += size;
      reader_.Consume(size);
      // A full run may be followed by more records in the same window.
      if (record - start >= static_cast<std::ptrdiff_t>(kRecord64RunSize)) return true;
    }
    if (!Next(piece_)) return false;
    handle(piece_, line_);
    return true;
  }

  // The next line, or the next piece of a long one, counted; false at the end of the text.
  bool Next(LinePiece& piece) {
    if (!reader_.Next(piece)) return false;
    if (piece.starts_line) ++line_;
    last_.Piece(piece.text, piece.starts_line, line_, [&] { return sum_ + reader_.LineEndSum(); });
    sum_ += ByteSum(piece.text.data(), piece.text.size());
    consumed_ += piece.text.size();
    content_ += piece.text.size();
    head_.Feed(piece);
    meter_.Update(content_);
    return true;
  }

  // The line of the last piece passed.
  const LineHead& line_head() const noexcept { return head_; }

  // For a caller that takes runs of whole records itself: the buffered text from the
  // start of the next line (LineReader::Window), and then the account of the first
  // `size` bytes of it taken: `records` lines, `byte_sum` their bytes' sum, the last
  // of them starting at `last_record`.
  std::string_view Window(std::size_t want) { return reader_.Window(want); }
  void Took(std::size_t size, std::uint64_t records, std::uint64_t byte_sum,
            const char* last_record) {
    line_ += records;
    last_.Line(last_record, kRecord64Length, line_);
    sum_ += byte_sum;
    consumed_ += size;
    reader_.Consume(size);
    meter_.UpdateSteps(content_, kRecord64Length, records);
    content_ += records * kRecord64Length;
  }

  // File offset of a byte of the last piece, or of the window.
  std::uint64_t OffsetOf(const char* at) const noexcept { return reader_.OffsetOf(at); }

  // The reading is over: the read buffer is given back.
  void Release() noexcept { reader_.Release(); }

  std::uint64_t line() const noexcept { return line_; }
  // The byte sum of the text passed, line ends included: for a job that reads a file twice
  // to tell that it read the same text.
  std::uint64_t byte_sum() const noexcept { return sum_ + reader_.LineEndSum(); }
  // Characters passed: line contents, and the line ends inside runs of records.
  std::uint64_t consumed() const noexcept { return consumed_; }
  std::uint64_t line_end_sum() const noexcept { return reader_.LineEndSum(); }
  // LineReader::LineEndKinds.
  unsigned line_end_kinds() const noexcept { return reader_.LineEndKinds(); }

 private:
  LineReader reader_;
  ProgressMeter& meter_;
  LastRecord& last_;
  LinePiece piece_;
  LineHead head_;
  std::uint64_t sum_ = 0;  // of the text passed, less the line ends the reader dropped
  std::uint64_t consumed_ = 0;
  std::uint64_t content_ = 0;  // the characters of the lines passed, line ends left out
  std::uint64_t line_ = 0;
};

// A flash file opened for one reading of its record text: the header block read, the scan
// standing at the first line, the progress counted against the text's size.
class FlashReading {
 public:
  FlashReading(const std::string& path, const ProgressSink& progress,
               std::size_t buffer_size = LineReader::kDefaultBufferSize)
      : input_(path), meter_(input_.text_size(), progress), scan_(input_.file, buffer_size, meter_, last_) {}

  const FlashInput& input() const noexcept { return input_; }
  TextScan& scan() noexcept { return scan_; }
  const TextScan& scan() const noexcept { return scan_; }
  ProgressMeter& meter() noexcept { return meter_; }
  const LastRecord& last() const noexcept { return last_; }
  // The whole text, progress counted from 0: a reading that takes every stretch as it comes.
  template <typename TakeRecord, typename Handle>
  void ReadText(TakeRecord& take_record, Handle& handle) {
    meter_.Send(0);
    while (scan_.Step(take_record, handle)) {
    }
  }
  // The closing record, once the text is read.
  ClosingRecord Closing() const noexcept { return last_.Closing(input_.header_sum()); }
  // The file closed and the read buffer given back; the meter stays.
  void Close() {
    scan_.Release();
    input_.file.Close();
  }
  // The reading is done: the progress goes to its end, the file is closed.
  void Finish() {
    meter_.Update(input_.text_size());
    Close();
  }

 private:
  FlashInput input_;
  ProgressMeter meter_;
  LastRecord last_;
  TextScan scan_;
};

}  // namespace vexmora
