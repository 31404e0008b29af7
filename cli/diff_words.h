// What diff says the same way in text and in JSON: addresses, counts of bytes, the summary
// line, the addresses that open a group in one file only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/jobs/diff.h"

namespace vexmora::cli::diff_words {

std::string Address(std::uint64_t address);
// "00001000-0000103F", both included.
std::string Span(std::uint64_t first, std::uint64_t last);
std::string Bytes(std::uint64_t count);
std::string Differ(std::uint64_t count);

// "1 byte differs, 16 bytes added in 2 ranges".
std::string Changes(std::uint64_t differing, std::uint64_t added, std::uint64_t removed,
                    std::uint64_t ranges);

// "2 parts differ, 3 bytes differ in 2 ranges; header same".
std::string SummaryText(const DiffSummary& summary);

// The addresses that open a group in one file and in none of the other's, in order.
struct GroupStarts {
  std::vector<std::uint64_t> only_a;
  std::vector<std::uint64_t> only_b;
};
GroupStarts GroupStartsApart(const DiffSummary& summary);

}  // namespace vexmora::cli::diff_words
