// What a reading of a flash file's record text finds: its parts as the split job
// numbers and fills them, and what the split leaves out or cannot place as the file meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"
#include "wording.h"

namespace vexmora {

// The first place where a part's data records stop following each other.
struct PartBreak {
  enum class Kind {
    kGap,         // the record starts after the end of the data before it
    kOverlap,     // the record starts before the end of the data before it
    kWrap,        // the data runs past FFFFFFFF
    kBadAddress,  // the address field is not eight hex digits
  };
  Kind kind = Kind::kGap;
  std::uint64_t line = 0;      // counted from 1, the first line after the header block
  std::uint64_t expected = 0;  // where the data before it ends (2^32 after data up to FFFFFFFF)
  std::uint32_t found = 0;     // the record's address; 0 for kBadAddress
  std::string found_text;      // the address field as it stands, for kBadAddress alone
  bool operator==(const PartBreak&) const = default;
};

// One part as the split job writes it.
struct PartSummary {
  unsigned number = 0;
  std::string first_address;  // the list's address text; empty without data records
  std::uint64_t data_bytes = 0;
  std::uint64_t data_records = 0;
  // The address after the last byte (2^32 for data up to FFFFFFFF); meaningful when
  // contiguous with data records.
  std::uint64_t end_address = 0;
  std::optional<PartBreak> first_break;
  // Every data record starts where the one before it ended, and none runs past FFFFFFFF.
  bool contiguous() const noexcept { return !first_break; }
  bool operator==(const PartSummary&) const = default;
};

// The last record, when it is the checksum record (S7 count 05 address 4353 sum).
struct ClosingRecord {
  bool present = false;
  bool sum_readable = false;       // its four sum digits are hex
  std::uint16_t recorded_sum = 0;  // the sum it carries
  std::uint16_t sum = 0;           // the 16-bit sum of every byte of the file before it
  bool matches() const noexcept { return present && sum_readable && recorded_sum == sum; }
  bool operator==(const ClosingRecord&) const = default;
};

// Data records of a type the split does not extract, and their data bytes.
struct LeftOutRecords {
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
  bool operator==(const LeftOutRecords&) const = default;
};

struct CountedLines {
  std::uint64_t lines = 0;
  std::uint64_t first_line = 0;  // 0 when there is none
  bool operator==(const CountedLines&) const = default;
};

struct FlashSummary {
  std::uint64_t header_size = 0;
  std::vector<PartSummary> parts;  // part 1 first, numbered as the split job numbers them
  std::uint64_t other_lines = 0;   // neither group start nor data record, empty lines included
  LeftOutRecords s1_records;
  LeftOutRecords s2_records;
  CountedLines lines_not_records;   // not empty and not starting with S and a record type
  CountedLines odd_length_records;  // data records of an odd length that give data bytes
  ClosingRecord closing;
  bool operator==(const FlashSummary&) const = default;
};

// One line per finding, each saying what happened and what it means for the parts;
// none for a flash file as the assemble job writes it.
std::vector<std::string> Warnings(const FlashSummary& summary);

// Value of eight characters known to be hex digits of either case.
inline std::uint32_t EightHexDigitsValue(const char* digits) {
  std::uint64_t v;
  std::memcpy(&v, digits, 8);
  // A digit keeps its low nibble; a letter of either case has bit 6 set and 1-6 there.
  v = (v & 0x0F0F0F0F0F0F0F0Full) + ((v >> 6) & 0x0101010101010101ull) * 9;
  // Bytes hold the digits first to last; join them pairwise, then the pairs.
  v = ((v & 0x00FF00FF00FF00FFull) << 4) | ((v >> 8) & 0x00FF00FF00FF00FFull);
  v = ((v & 0x0000FFFF0000FFFFull) << 8) | ((v >> 16) & 0x0000FFFF0000FFFFull);
  return static_cast<std::uint32_t>((v & 0xFFFF) << 16 | (v >> 32 & 0xFFFF));
}

// Builds the summary from the lines of one reading, in file order. The caller tells each
// line's kind by KindOfLine and passes its first piece (`head`, at least 12 characters of
// it where the line has them) with the length of the whole line.
class SummaryBuilder {
 public:
  SummaryBuilder();

  // A group start record; true when it opens the next part (one before any record
  // belongs to part 1).
  bool GroupStart();
  void DataRecord(std::string_view head, std::uint64_t length, std::uint64_t line);
  // A data record of 64 bytes as written, its address field eight hex digits of `address`.
  void FullDataRecord(const char* record, std::uint32_t address, std::uint64_t line) {
    FullDataRecords(record, address, 1, line);
  }
  // `count` of them, the first at `record` on `line`, each where the one before it ended.
  void FullDataRecords(const char* record, std::uint32_t address, std::uint64_t count,
                       std::uint64_t line) {
    if (address != next_ || address > kAddressSpace - kMaxRecordData) {
      Place(std::string_view(record + 4, 8), kMaxRecordData, line);
      --count;
    }
    next_ += count * kMaxRecordData;
    full_records_ += count;
  }
  void OtherLine(std::string_view head, std::uint64_t length, std::uint64_t line);

  FlashSummary Finish(std::uint64_t header_size, const ClosingRecord& closing);

 private:
  void Place(std::string_view address_text, std::uint64_t bytes, std::uint64_t line);
  void Break(PartBreak::Kind kind, std::uint32_t found, std::string_view found_text,
             std::uint64_t line);
  void ClosePart();

  FlashSummary summary_;
  PartSummary part_;
  void CountFullRecords();

  bool seen_record_ = false;
  // Where the part's data so far ends; past every address before its first record.
  std::uint64_t next_ = kNoData;
  // Records of 64 bytes taken the fast way, not yet in part_.
  std::uint64_t full_records_ = 0;
  static constexpr std::uint64_t kNoData = std::uint64_t{1} << 40;
};

// Enough of a line to hold a checksum record whole and to show what a record starts with.
inline constexpr std::size_t kHeadSize = 24;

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
      const bool may_close = text.size() >= 8 && text.substr(0, 2) == "S7" && text.substr(4, 4) == "4353";
      Start(text.data(), text.size(), line, may_close ? sum_before() : 0);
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

  // S7 count(2) 4353 sum(4) checksum(2): told from a group end record by its address.
  bool IsChecksumRecord() const noexcept {
    return length_ == kChecksumRecordSize && head().substr(0, 2) == "S7" &&
           head().substr(4, 4) == "4353";
  }

  // The closing record, its sum over `header_sum` and the text before it.
  ClosingRecord Closing(std::uint64_t header_sum) const noexcept;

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

}  // namespace vexmora
