// A flash file's text read in stretches side by side: where the group start records are, found
// by threads that each search a slice, and the bytes the split would write for the lines of one
// stretch, digested. So the parts of a large file are digested at once, each from its own
// place in the file, not one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "conversion/digest/algorithms.h"

namespace vexmora::sum_internal {

// The offsets of the lines in [first, end) of the file that start with "S0", in order, found
// by `threads` threads.
std::vector<std::uint64_t> FindGroupStarts(const std::string& path, std::uint64_t first, std::uint64_t end,
                                           std::size_t threads);

// What the lines that start in [first, end) give: their data bytes as the split writes them
// (the data pairs of the S3 lines), counted and digested.
struct StretchSum {
  std::uint64_t bytes = 0;
  std::vector<DigestValue> values;  // in the order of the algorithms
};

// Reads the lines from `first` (a line's start) that start before `end`; fails with FileError
// as a reading does, TextError for a pair that is no hex.
StretchSum SumStretch(const std::string& path, std::uint64_t first, std::uint64_t end,
                      std::span<const Algorithm> algorithms);

}  // namespace vexmora::sum_internal
