// What a reading of a flash file's record text finds: its parts as the split job
// numbers and fills them, and what the split leaves out or cannot place as the file meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/format/flash_file.h"
#include "conversion/reading/overlaps.h"
#include "conversion/reading/part_tracker.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {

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

// An S7, S8 or S9 record that ends no group and is no checksum record: the entry address
// a general S-record tool writes at the end.
struct EntryRecord {
  char type = '7';
  std::string address;  // as it stands
  std::uint64_t line = 0;
  bool operator==(const EntryRecord&) const = default;
};
inline constexpr std::size_t kKeptEntryRecords = 20;

// What the other lines are; with the S1 and S2 records and the lines that are not records,
// every one of them.
struct OtherLines {
  std::uint64_t empty = 0;
  std::uint64_t group_ends = 0;        // S7, S8 or S9 right before a group start record
  std::uint64_t checksum_records = 0;  // S7 05 4353: the closing record's form
  std::uint64_t count_records = 0;     // S5, S6
  std::uint64_t entry_records = 0;
  std::vector<EntryRecord> first_entries;  // up to kKeptEntryRecords
  std::optional<EntryRecord> last_entry;   // the one a general tool takes as the entry address
  bool operator==(const OtherLines&) const = default;
};

struct FlashSummary {
  std::uint64_t header_size = 0;
  std::vector<PartSummary> parts;  // part 1 first, numbered as the split job numbers them
  std::uint64_t other_lines = 0;   // neither group start nor data record, empty lines included
  OtherLines other;
  LeftOutRecords s1_records;
  LeftOutRecords s2_records;
  CountedLines lines_not_records;   // not empty and not starting with S and a record type
  CountedLines odd_length_records;  // data records of an odd length that give data bytes
  CountedLines records_not_hex;     // data records with a data pair that is not hex
  // Record groups that write the same load addresses, where the reading keeps runs.
  PartOverlaps overlaps;
  ClosingRecord closing;
  bool operator==(const FlashSummary&) const = default;
};

// One line per finding, each saying what happened and what it means for the parts;
// none for a flash file as the assemble job writes it.
std::vector<std::string> Warnings(const FlashSummary& summary);

// Builds the summary from the lines of one reading, in file order: each whole line as the
// scan saw it, and the runs of data records the caller took in place.
class SummaryBuilder {
 public:
  explicit SummaryBuilder(RunsKept kept) : parts_(kept) {}

  PartChange Line(const LineHead& line, std::uint64_t number);
  // A Record64 line, its address field eight hex digits of `address`.
  void Record64(const char* record, std::uint32_t address, std::uint64_t line) {
    Records64(record, address, 1, line);
  }
  // `count` of them, the first at `record` on `line`, each where the one before it ended.
  void Records64(const char* record, std::uint32_t address, std::uint64_t count, std::uint64_t line) {
    if (pending_end_) EndRecordEndsNoGroup();
    parts_.Records64(record, address, count, line);
  }

  // The group start record just passed to Line, as far as `text` holds it: kept where it
  // is not the assemble's.
  void GroupStartText(std::string_view text, bool whole, std::uint64_t line);
  // The data record about to be passed to Line has a data pair that is not hex.
  void DataPairNotHex(std::uint64_t line) {
    if (summary_.records_not_hex.lines++ == 0) summary_.records_not_hex.first_line = line;
  }

  // The part being read, and the part before it once the next one is open.
  const PartTracker& parts() const noexcept { return parts_; }
  std::uint64_t other_lines() const noexcept { return summary_.other_lines; }

  FlashSummary Finish(std::uint64_t header_size, const ClosingRecord& closing);

 private:
  bool DataRecord(std::string_view head, std::uint64_t length, std::uint64_t line);
  void OtherLine(std::string_view head, std::uint64_t length, std::uint64_t line);
  // An S1 or S2 record: counted as left out, and mapped in no part's data.
  void LeftOutRecord(char type, std::string_view head, std::uint64_t length, std::uint64_t line);
  void EndRecordEndsNoGroup();

  FlashSummary summary_;
  PartTracker parts_;
  // An S7, S8 or S9 record is a group end when a group start record comes next.
  std::optional<EntryRecord> pending_end_;
};

// How much of a group start record line a reading keeps: the longest record.
inline constexpr std::size_t kKeptStartRecord = kLongestRecordLength;
// The text a group start record line shows (see StartRecord); `whole` where `line` is all of it.
std::string StartRecordShown(std::string_view line, bool whole);

// The options of a reading that writes nothing.
inline constexpr std::size_t kListedProblems = 20;
struct ReadingOptions {
  std::size_t listed_problems = kListedProblems;  // problems verify keeps in full
  // The line reader's buffer; longer lines are read in pieces of this size.
  std::size_t buffer_size = std::size_t{1} << 20;
};

}  // namespace vexmora
