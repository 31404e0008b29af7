// The part rules: which record group is which part, where a part's data starts, and the
// first place where its data records stop following each other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/format/records.h"
#include "conversion/reading/overlaps.h"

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

// Data records in file order, each starting where the one before it ended: where a part's
// bytes really sit. S1 and S2 records are mapped too, though no part holds their data.
struct DataRun {
  char kind = '3';  // the record type: '1', '2' or '3'
  std::uint32_t first = 0;
  std::uint64_t end = 0;  // the address after the last byte (past FFFFFFFF for data that runs over)
  std::uint64_t records = 0;
  std::uint64_t line = 0;  // of its first record
  AddressRange range() const noexcept { return {first, end}; }
  std::uint64_t bytes() const noexcept { return range().size(); }
  // `count` more records of `bytes` bytes between them, each where the one before it ended.
  void Extend(std::uint64_t bytes, std::uint64_t count = 1) noexcept {
    end += bytes;
    records += count;
  }
  bool operator==(const DataRun&) const = default;
};

// A group start record other than the one the assemble writes.
struct StartRecord {
  std::string text;  // its data as text (Escaped), or the line itself where it holds no data
  std::uint64_t line = 0;
  bool operator==(const StartRecord&) const = default;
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
  // Every place where a record starts after (gap) or before (overlap) the end of the data
  // before it, counted, with the first of each.
  std::uint64_t gaps = 0;
  std::uint64_t overlaps = 0;
  std::optional<PartBreak> first_gap;
  std::optional<PartBreak> first_overlap;
  // Its record group's data records by address, where the reading keeps them.
  std::vector<DataRun> runs;
  // Its group start record where it is not the assemble's and the reading keeps it.
  std::optional<StartRecord> start_record;
  // Every data record starts where the one before it ended, and none runs past FFFFFFFF.
  bool contiguous() const noexcept { return !first_break; }
  bool operator==(const PartSummary&) const = default;
};

// Where a part's data begins in memory, whatever the order of its records; meaningful
// where its runs are kept and it has some.
std::uint64_t LowestAddress(const PartSummary& part);

// What a line changed about the parts: it opened the next part, or gave its part an address.
enum class PartChange { kNone, kNextPart, kFirstData };

// What a reading keeps of the parts' runs.
enum class RunsKept {
  kNone,   // nothing: the parts are not checked for overlaps
  kSwept,  // what the overlap sweep keeps, for the findings alone
  kAll,    // every part's runs as well (DataRun), for a reading that shows them
};

// Follows the group start and data records of one reading in file order. A group start
// record opens the next part, except one before any record: that one belongs to part 1.
// A part's first data record gives its address (the address field as it stands).
class PartTracker {
 public:
  // Runs take memory as they grow in number.
  explicit PartTracker(RunsKept kept = RunsKept::kNone) : kept_(kept) { part_.number = 1; }

  // A group start record; true when it opens the next part, and ended() is the one before.
  bool GroupStart();
  // A data record with the address field `address_text` (characters 5 to 12 of the line, fewer
  // if it is shorter) and `bytes` data bytes; true when it is the first of its part.
  bool DataRecord(std::string_view address_text, std::uint64_t bytes, std::uint64_t line);
  // `count` Record64 lines, the first at `record` on `line` with the address `address`
  // (its field eight hex digits), each where the one before it ended.
  void Records64(const char* record, std::uint32_t address, std::uint64_t count, std::uint64_t line) {
    if (address != next_ || address > kAddressSpace - kMaxRecordData || !in_run_) {
      DataRecord(DataRecordAddressText(std::string_view(record, kRecord64Length)), kMaxRecordData, line);
      --count;
    }
    next_ += count * kMaxRecordData;
    records64_ += count;
  }
  // The group start record just read, for the part it belongs to.
  void StartRecordText(StartRecord record) { part_.start_record = std::move(record); }
  // An S1 or S2 record of `bytes` data bytes at `address` (none where its field is no
  // number): mapped, in no part's data; it ends the S3 run before it.
  void OtherDataRecord(char kind, std::optional<std::uint32_t> address, std::uint64_t bytes,
                       std::uint64_t line);

  // The part being read: its number, and whether a data record has given it an address.
  unsigned number() const noexcept { return part_.number; }
  bool has_data() const noexcept { return part_.data_records + records64_ > 0; }
  const std::string& address() const noexcept { return part_.first_address; }
  // The part that the last group start record to open one ended.
  const PartSummary& ended() const noexcept { return ended_; }
  // Runs begun so far, every part's; counted where runs are kept.
  std::uint64_t runs_made() const noexcept { return runs_made_; }
  // The part being read, as it stands at the end of the text.
  PartSummary Finish();
  // After Finish: the parts that write the same addresses, where runs are kept.
  PartOverlaps Overlaps();

 private:
  void Break(PartBreak::Kind kind, std::uint32_t found, std::string_view found_text,
             std::uint64_t line);
  void MapOtherRecord(char kind, std::uint32_t address, std::uint64_t bytes, std::uint64_t line);
  void BeginRun(const DataRun& run);
  void EndRun();
  void CountRecords64();
  void Close(PartSummary& into);

  PartSummary part_;
  PartSummary ended_;
  bool seen_record_ = false;
  // Where the part's data so far ends; past every address before its first record.
  std::uint64_t next_ = kNoData;
  // Record64 lines taken in place, not yet in part_.
  std::uint64_t records64_ = 0;
  RunsKept kept_;
  OverlapSweep sweep_;
  std::uint64_t runs_made_ = 0;
  // The last record went into the part's last run, an S3 run that ends at next_.
  bool in_run_ = false;
  // The last data record's address was a number, so a break from it is one.
  bool known_ = false;
  static constexpr std::uint64_t kNoData = std::uint64_t{1} << 40;
};

}  // namespace vexmora
