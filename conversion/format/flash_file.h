// What every reader of a flash file knows about the format: the header block before the
// record text, how a line's kind is told, and the checksum record that closes the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "conversion/base/wording.h"
#include "conversion/format/record_types.h"
#include "conversion/format/records.h"

namespace vexmora {

// The header block: 8,172 bytes of anything, then the record text.
inline constexpr std::size_t kHeaderSize = 8172;
// Its size as messages write it, "8,172".
inline constexpr std::string_view kHeaderSizeText = GroupedText<kHeaderSize>;

// S0 starts a record group, S3 holds data the parts carry; every other line is another line.
enum class RecordKind { kGroupStart, kData, kOther };

constexpr RecordKind KindOfLine(std::string_view line) noexcept {
  const char type = LineType(line);
  return type == '0' ? RecordKind::kGroupStart : type == '3' ? RecordKind::kData : RecordKind::kOther;
}

// The last record, when it is the checksum record (kChecksumRecordStart, the sum, its checksum).
struct ClosingRecord {
  bool present = false;
  bool sum_readable = false;       // its four sum digits are hex
  std::uint16_t recorded_sum = 0;  // the sum it carries
  std::uint16_t sum = 0;           // the 16-bit sum of every byte of the file before it
  bool matches() const noexcept { return present && sum_readable && recorded_sum == sum; }
  bool operator==(const ClosingRecord&) const = default;
};

// Enough of a line to hold a checksum record whole and to show what a record starts with.
inline constexpr std::size_t kLastRecordHeadSize = 24;

// The last line that is not empty: where it is, how it starts, whether it is the
// checksum record, and the sum of the text before it. Empty lines after it (a final
// line end) change nothing.
class LastRecord {
 public:
  // A piece of a line; `sum_before()` gives the byte sum of the text before it, and is
  // asked only at the start of a line that may be the checksum record.
  template <typename SumBefore>
  void Piece(std::string_view text, bool starts_line, std::uint64_t line, SumBefore&& sum_before) {
    if (starts_line) {
      tracking_ = !text.empty();
      if (!tracking_) return;
      Start(text.data(), text.size(), line, StartsAsChecksumRecord(text) ? sum_before() : 0);
      length_ = 0;
    }
    if (tracking_) length_ += text.size();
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

  bool IsChecksumRecord() const noexcept { return vexmora::IsChecksumRecord(head(), length_); }

  // The closing record, its sum over `header_sum` and the text before it.
  ClosingRecord Closing(std::uint64_t header_sum) const noexcept;

 private:
  void Start(const char* text, std::size_t size, std::uint64_t line, std::uint64_t sum_before) {
    line_ = line;
    sum_before_ = sum_before;
    head_size_ = size < kLastRecordHeadSize ? size : kLastRecordHeadSize;
    std::memcpy(head_, text, head_size_);
  }

  bool tracking_ = false;
  std::uint64_t line_ = 0;
  std::uint64_t length_ = 0;
  std::uint64_t sum_before_ = 0;
  char head_[kLastRecordHeadSize] = {};
  std::size_t head_size_ = 0;
};

}  // namespace vexmora
