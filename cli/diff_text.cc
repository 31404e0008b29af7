// diff's findings as text, a line per pair of parts and per range.
#include <string>
#include <vector>

#include "console.h"
#include "conversion/base/address_range.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"
#include "diff_render.h"
#include "diff_words.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace diff_words {

// What one file's parts of a pair write: from the lowest to the highest address, the bytes
// that land.
struct Extent {
  AddressRange span{~std::uint64_t{0}, 0};  // what any range's hull with it is that range
  std::uint64_t bytes = 0;
  bool operator==(const Extent&) const = default;
};

Extent ExtentOf(const std::vector<DiffPart>& parts) {
  Extent extent;
  for (const DiffPart& part : parts) {
    extent.span = extent.span.Hull({part.low, part.end});
    extent.bytes += part.bytes;
  }
  return extent;
}

std::string ExtentText(const Extent& extent) {
  return Span(extent.span.first, extent.span.last()) + ", " + Bytes(extent.bytes);
}

// "3", "3, 4", or the first few and how many more.
std::string Numbers(const std::vector<DiffPart>& parts) {
  constexpr std::size_t kShown = 5;
  std::string text;
  for (std::size_t i = 0; i < parts.size() && i < kShown; ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(parts[i].number);
  }
  if (parts.size() > kShown) text += " and " + Grouped(parts.size() - kShown) + " more";
  return text;
}

std::string PartWord(const std::vector<DiffPart>& parts) {
  return (parts.size() == 1 ? "part " : "parts ") + Numbers(parts);
}

// "part 2", "part 2 (B part 3)", "B part 3": by A's numbers where A has the pair.
std::string PairName(const PartDiff& pair) {
  if (pair.a.empty()) return "B " + PartWord(pair.b);
  if (pair.b.empty() || Numbers(pair.a) == Numbers(pair.b)) return PartWord(pair.a);
  return PartWord(pair.a) + " (B " + PartWord(pair.b) + ")";
}

// "A 00001000-0000103F, 64 bytes; B ...", or one of them where they are the same.
std::string PairExtents(const PartDiff& pair) {
  const Extent a = ExtentOf(pair.a);
  const Extent b = ExtentOf(pair.b);
  if (pair.a.empty() || pair.b.empty()) {
    return std::string("only in ") + (pair.a.empty() ? "B" : "A") + ": " + ExtentText(pair.a.empty() ? b : a);
  }
  if (a == b) return ExtentText(a);
  return "A " + ExtentText(a) + "; B " + ExtentText(b);
}

std::string RangeText(const DiffRange& range) {
  std::string text = Span(range.first, range.last) + ": ";
  switch (range.kind) {
    case DiffRange::Kind::kDiffer: return text + Differ(range.differing_bytes);
    case DiffRange::Kind::kOnlyA: return text + "only in A (removed)";
    case DiffRange::Kind::kOnlyB: return text + "only in B (added)";
  }
  return text;
}

// "group start addresses: 00002000 only in A; 00003000 only in B", at most `listed` a side.
std::string GroupStartsText(const DiffSummary& summary, std::size_t listed) {
  const GroupStarts apart = GroupStartsApart(summary);
  std::string text = "group start addresses:";
  const auto list = [&](const std::vector<std::uint64_t>& addresses, const char* side) {
    if (addresses.empty()) return;
    text += text.back() == ':' ? " " : "; ";
    for (std::size_t i = 0; i < addresses.size() && i < listed; ++i) {
      text += (i == 0 ? "" : ", ") + Address(addresses[i]);
    }
    if (addresses.size() > listed) text += " and " + Grouped(addresses.size() - listed) + " more";
    text += std::string(" only in ") + side;
  };
  list(apart.only_a, "A");
  list(apart.only_b, "B");
  return text + "\n";
}

}  // namespace diff_words

void DiffText::Header(const HeaderDiff& header) {
  bar_.Erase();
  if (header.same()) {
    Write(stdout, "header: same\n");
    return;
  }
  std::string text = "header: " + diff_words::Differ(header.differing_bytes);
  for (const HeaderByte& byte : header.first) {
    text += &byte == &header.first.front() ? ": " : ", ";
    text += HexDigits(byte.offset, 4) + " " + HexDigits(byte.a, 2) + "->" + HexDigits(byte.b, 2);
  }
  if (header.differing_bytes > header.first.size()) {
    text += " and " + Grouped(header.differing_bytes - header.first.size()) + " more";
  }
  Write(stdout, text + "\n");
}

void DiffText::Part(const PartDiff& pair) {
  bar_.Erase();
  std::string text = diff_words::PairName(pair) + ": " + diff_words::PairExtents(pair);
  std::vector<std::string> what;
  if (pair.address_differs) what.push_back("first address differs");
  if (!pair.a.empty() && !pair.b.empty()) {
    const std::string changes = diff_words::Changes(pair.differing_bytes, pair.added_bytes,
                                                    pair.removed_bytes, pair.range_count);
    if (!changes.empty()) what.push_back(changes);
  }
  if (what.empty() && !pair.a.empty() && !pair.b.empty()) what.push_back("same");
  for (const std::string& item : what) text += (&item == &what.front() ? ": " : ", ") + item;
  text += "\n";
  for (const DiffRange& range : pair.ranges) text += "  " + diff_words::RangeText(range) + "\n";
  if (pair.range_count > pair.ranges.size()) {
    const std::uint64_t rest = pair.range_count - pair.ranges.size();
    text += "  and " + Counted(rest, "more range", "more ranges") + "\n";
  }
  Write(stdout, text);
}

void DiffText::End(const DiffSummary& summary) {
  bar_.Erase();
  std::string text;
  if (summary.group_starts_differ) text += diff_words::GroupStartsText(summary, listed_);
  text += "checksum record: A " + ChecksumRecordText(summary.a.closing, SumWording::kShort) +
          "; B " + ChecksumRecordText(summary.b.closing, SumWording::kShort) + "\n";
  for (const std::string& warning : summary.a.warnings) text += "A: warning: " + warning + "\n";
  for (const std::string& warning : summary.b.warnings) text += "B: warning: " + warning + "\n";
  if (summary.same() && !summary.identical) {
    std::string names;
    for (const std::string& name : summary.layout.Names()) names += (names.empty() ? "" : ", ") + name;
    text += "note: same header and image; the layout differs: " + names + "\n";
  }
  Write(stdout, text + diff_words::SummaryText(summary) + "\n");
}

}  // namespace vexmora::cli
