#include "conversion/jobs/diff/layout_print.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace vexmora {

std::vector<std::string> LayoutDiff::Names() const {
  std::vector<std::string> names;
  const std::pair<bool, const char*> all[] = {
      {record_kinds, "record kinds"}, {record_sizes, "record sizes"}, {record_order, "record order"},
      {group_order, "group order"},   {empty_groups, "empty groups"}, {other_lines, "other lines"},
      {line_ends, "line ends"},       {letter_case, "letter case"},
      {line_text, "line text"}};
  for (const auto& [differs, name] : all) {
    if (differs) names.push_back(name);
  }
  return names;
}

namespace diff_internal {

std::ptrdiff_t EmptyGroups(const FlashSummary& found) {
  return std::count_if(found.parts.begin(), found.parts.end(),
                       [](const PartSummary& part) { return part.runs.empty(); });
}

// S1 and S2 records are other lines to the split; here they are data.
std::uint64_t OtherLinesThanData(const FlashSummary& found) {
  return found.other_lines - found.s1_records.records - found.s2_records.records;
}

LayoutDiff CompareLayouts(const FileLayout& a, const FileLayout& b, bool group_starts_differ,
                          bool line_ends_differ) {
  LayoutDiff layout;
  const LayoutPrint& pa = a.print;
  const LayoutPrint& pb = b.print;
  layout.record_kinds = pa.kinds != pb.kinds;
  layout.record_sizes = pa.records != pb.records;
  layout.record_order = a.ascends != b.ascends || (!layout.record_sizes && pa.pairs != pb.pairs);
  layout.group_order = !group_starts_differ && a.group_starts != b.group_starts;
  layout.empty_groups = EmptyGroups(a.found) != EmptyGroups(b.found);
  layout.other_lines = a.found.other != b.found.other ||
                       OtherLinesThanData(a.found) != OtherLinesThanData(b.found) ||
                       a.found.lines_not_records.lines != b.found.lines_not_records.lines;
  layout.line_ends = line_ends_differ || pa.line_ends != pb.line_ends;
  layout.letter_case = pa.lower_case != pb.lower_case;
  layout.line_text = layout.Names().empty();
  return layout;
}

}  // namespace diff_internal
}  // namespace vexmora
