// Reading a flash file without writing anything: what it holds (InspectFlashFile, with the
// findings) and whether its records are sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "findings.h"
#include "progress.h"

namespace vexmora {

struct VerifyProblem {
  std::uint64_t line = 0;  // counted from 1, the first line after the header block
  std::string what;
  std::string expected;
  std::string found;
};

// What verify says of a character of a record that is no hex digit, at `column` (from 1).
VerifyProblem NotHexDigit(std::uint64_t line, std::uint64_t column, char found);
// "what, expected X, found Y", the text from the file made printable: a problem as verify
// words it, for every job that names one.
std::string ProblemText(const VerifyProblem& problem);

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
