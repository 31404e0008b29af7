// Whether a flash file's records are sound, read without writing anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/progress.h"
#include "conversion/format/record_problem.h"
#include "conversion/reading/summary.h"

namespace vexmora {

struct VerifyResult {
  std::vector<RecordProblem> problems;  // the first ones, up to the number asked for
  std::uint64_t problem_count = 0;      // all of them
  bool ok() const noexcept { return problem_count == 0; }
};

// Checks every record (type, hex digits, even length, count field, checksum, data past
// FFFFFFFF; at most one problem per line), then that the last record is the checksum
// record carrying the 16-bit sum. Empty lines are no records and pass.
VerifyResult VerifyFlashFile(const std::string& path, const ProgressSink& progress,
                             const ReadingOptions& options = {});

}  // namespace vexmora
