#include "diff_words.h"

#include <algorithm>
#include <iterator>

#include "conversion/base/wording.h"
#include "conversion/format/records.h"

namespace vexmora::cli::diff_words {

std::string Address(std::uint64_t address) { return HexDigits(address, 8); }

std::string Span(std::uint64_t first, std::uint64_t last) { return Address(first) + "-" + Address(last); }

std::string Bytes(std::uint64_t count) { return Counted(count, "byte", "bytes"); }

std::string Differ(std::uint64_t count) { return Counted(count, "byte differs", "bytes differ"); }

std::string Changes(std::uint64_t differing, std::uint64_t added, std::uint64_t removed,
                    std::uint64_t ranges) {
  std::vector<std::string> what;
  if (differing > 0) what.push_back(Differ(differing));
  if (added > 0) what.push_back(Bytes(added) + " added");
  if (removed > 0) what.push_back(Bytes(removed) + " removed");
  std::string text;
  for (const std::string& item : what) text += (text.empty() ? "" : ", ") + item;
  if (ranges > 0) text += " in " + Counted(ranges, "range", "ranges");
  return text;
}

std::string SummaryText(const DiffSummary& summary) {
  std::string text = summary.parts_differ == 0
                         ? "no part differs"
                         : Counted(summary.parts_differ, "part differs", "parts differ");
  const std::string changes = Changes(summary.differing_bytes, summary.added_bytes,
                                      summary.removed_bytes, summary.ranges);
  if (!changes.empty()) text += ", " + changes;
  if (summary.group_starts_differ) text += "; group start addresses differ";
  return text + (summary.header_same
                     ? "; header same"
                     : "; header differs in " + Bytes(summary.header_differing_bytes));
}

GroupStarts GroupStartsApart(const DiffSummary& summary) {
  std::vector<std::uint64_t> a = summary.a.group_starts;
  std::vector<std::uint64_t> b = summary.b.group_starts;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  GroupStarts apart;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(apart.only_a));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(apart.only_b));
  return apart;
}

}  // namespace vexmora::cli::diff_words
