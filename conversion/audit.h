// Reading a flash file without writing anything: what it holds and whether its records are sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "progress.h"

namespace vexmora {

// One part as the split job would write it.
struct PartSummary {
  unsigned number = 0;
  std::string first_address;  // the list's address text; empty without data records
  std::uint64_t data_bytes = 0;
  std::uint64_t data_records = 0;
  // Every data record starts where the one before it ended (addresses modulo 2^32).
  bool contiguous = true;
  // The address after the last byte; meaningful when contiguous with data records.
  std::uint32_t end_address = 0;
};

// The last record, when it is the checksum record (S7 count 05 address 4353 sum).
struct ClosingRecord {
  bool present = false;
  bool sum_readable = false;       // its four sum digits are hex
  std::uint16_t recorded_sum = 0;  // the sum it carries
  std::uint16_t sum = 0;           // the 16-bit sum of every byte of the file before it
  bool matches() const noexcept { return present && sum_readable && recorded_sum == sum; }
};

struct FlashSummary {
  std::uint64_t header_size = 0;
  std::vector<PartSummary> parts;  // part 1 first, numbered as the split job numbers them
  std::uint64_t other_lines = 0;   // neither group start nor data record, empty lines included
  ClosingRecord closing;
};

inline constexpr std::size_t kListedProblems = 20;

struct AuditOptions {
  std::size_t listed_problems = kListedProblems;  // problems verify keeps in full
  // The line reader's buffer; longer lines are read in pieces of this size.
  std::size_t buffer_size = std::size_t{1} << 20;
};

// Reads the record text by the split job's rules; fails with FileError as the split
// job does on a missing or short file, never on the records themselves.
FlashSummary InspectFlashFile(const std::string& path, const ProgressSink& progress,
                              const AuditOptions& options = {});

struct VerifyProblem {
  std::uint64_t line = 0;  // counted from 1, the first line after the header block
  std::string what;
  std::string expected;
  std::string found;
};

struct VerifyResult {
  std::vector<VerifyProblem> problems;  // the first ones, up to the number asked for
  std::uint64_t problem_count = 0;      // all of them
  bool ok() const noexcept { return problem_count == 0; }
};

// Checks every record (type, hex digits, even length, count field, checksum; at most one
// problem per line), then that the last record is the checksum record carrying the
// 16-bit sum. Empty lines are no records and pass.
VerifyResult VerifyFlashFile(const std::string& path, const ProgressSink& progress,
                             const AuditOptions& options = {});

}  // namespace vexmora
