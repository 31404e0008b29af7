// Reading a flash file without writing anything: what it holds and whether its records are sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "findings.h"
#include "progress.h"

namespace vexmora {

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

// Checks every record (type, hex digits, even length, count field, checksum, data past
// FFFFFFFF; at most one problem per line), then that the last record is the checksum
// record carrying the 16-bit sum. Empty lines are no records and pass.
VerifyResult VerifyFlashFile(const std::string& path, const ProgressSink& progress,
                             const AuditOptions& options = {});

}  // namespace vexmora
