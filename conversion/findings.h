// What a reading of a flash file's record text finds: its parts as the split job
// numbers and fills them, and what the split leaves out or cannot place as the file meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flash_file.h"
#include "part_tracker.h"
#include "progress.h"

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

// Builds the summary from the lines of one reading, in file order. The caller tells each
// line's kind by KindOfLine and passes its first piece (`head`, at least 12 characters of
// it where the line has them) with the length of the whole line.
class SummaryBuilder {
 public:
  // A group start record; true when it opens the next part (one before any record
  // belongs to part 1).
  bool GroupStart() {
    if (!parts_.GroupStart()) return false;
    summary_.parts.push_back(parts_.ended());
    return true;
  }
  // A data record; true when it is the first of its part, which then has its address.
  bool DataRecord(std::string_view head, std::uint64_t length, std::uint64_t line);
  // A data record of 64 bytes as written, its address field eight hex digits of `address`.
  void FullDataRecord(const char* record, std::uint32_t address, std::uint64_t line) {
    parts_.FullDataRecords(record, address, 1, line);
  }
  // `count` of them, the first at `record` on `line`, each where the one before it ended.
  void FullDataRecords(const char* record, std::uint32_t address, std::uint64_t count,
                       std::uint64_t line) {
    parts_.FullDataRecords(record, address, count, line);
  }
  void OtherLine(std::string_view head, std::uint64_t length, std::uint64_t line);

  // The part being read.
  const PartTracker& parts() const noexcept { return parts_; }

  FlashSummary Finish(std::uint64_t header_size, const ClosingRecord& closing);

 private:
  FlashSummary summary_;
  PartTracker parts_;
};

// The options of a reading that writes nothing.
inline constexpr std::size_t kListedProblems = 20;
struct AuditOptions {
  std::size_t listed_problems = kListedProblems;  // problems verify keeps in full
  // The line reader's buffer; longer lines are read in pieces of this size.
  std::size_t buffer_size = std::size_t{1} << 20;
};

// Reads the record text by the split job's rules and finds what the split would; fails
// with FileError as the split job does on a missing or short file, never on the records.
FlashSummary InspectFlashFile(const std::string& path, const ProgressSink& progress,
                              const AuditOptions& options = {});


}  // namespace vexmora
