// diff: what changed between two flash files, address by address, by the parts whose
// addresses meet, in text or JSON.
#include <algorithm>
#include <iterator>

#include "command.h"
#include "console.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/jobs/diff.h"
#include "conversion/jobs/failure_text.h"
#include "json.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

constexpr Option kDiffOptions[] = {
    kJsonOption,
    {.name = "--max",
     .value = OptionValue::kCount,
     .value_name = "N",
     .help = "list at most N ranges per pair of parts, then a count of the rest (default 20)"},
};

std::string Address(std::uint64_t address) { return HexDigits(address, 8); }

std::string Span(std::uint64_t first, std::uint64_t last) { return Address(first) + "-" + Address(last); }

std::string Bytes(std::uint64_t count) { return Counted(count, "byte", "bytes"); }

std::string Differ(std::uint64_t count) { return Counted(count, "byte differs", "bytes differ"); }

// What one file's parts of a pair write: the lowest and highest address, the bytes that land.
struct Extent {
  std::uint64_t low = ~std::uint64_t{0};
  std::uint64_t end = 0;
  std::uint64_t bytes = 0;
  bool operator==(const Extent&) const = default;
};

Extent ExtentOf(const std::vector<DiffPart>& parts) {
  Extent extent;
  for (const DiffPart& part : parts) {
    extent.low = std::min(extent.low, part.low);
    extent.end = std::max(extent.end, part.end);
    extent.bytes += part.bytes;
  }
  return extent;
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

std::string ExtentText(const Extent& extent) {
  return Span(extent.low, extent.end - 1) + ", " + Bytes(extent.bytes);
}

// "1 byte differs, 16 bytes added in 2 ranges".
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

std::string RangeText(const DiffRange& range) {
  std::string text = Span(range.first, range.last) + ": ";
  switch (range.kind) {
    case DiffRange::Kind::kDiffer: return text + Differ(range.differing_bytes);
    case DiffRange::Kind::kOnlyA: return text + "only in A (removed)";
    case DiffRange::Kind::kOnlyB: return text + "only in B (added)";
  }
  return text;
}

const char* RangeKindName(DiffRange::Kind kind) {
  switch (kind) {
    case DiffRange::Kind::kDiffer: return "differ";
    case DiffRange::Kind::kOnlyA: return "only_a";
    case DiffRange::Kind::kOnlyB: return "only_b";
  }
  return "";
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

// The addresses that open a group in one file and in none of the other's, in order.
struct GroupStarts {
  std::vector<std::uint64_t> only_a;
  std::vector<std::uint64_t> only_b;
};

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

// Renders the findings as they come, erasing the progress bar before each piece.
class DiffRenderer : public DiffSink {
 public:
  virtual void End(const DiffSummary& summary) = 0;
};

class DiffText : public DiffRenderer {
 public:
  DiffText(ProgressBar& bar, std::size_t listed) : bar_(bar), listed_(listed) {}

  void Header(const HeaderDiff& header) override {
    bar_.Erase();
    if (header.same()) {
      Write(stdout, "header: same\n");
      return;
    }
    std::string text = "header: " + Differ(header.differing_bytes);
    for (const HeaderByte& byte : header.first) {
      text += &byte == &header.first.front() ? ": " : ", ";
      text += HexDigits(byte.offset, 4) + " " + HexDigits(byte.a, 2) + "->" + HexDigits(byte.b, 2);
    }
    if (header.differing_bytes > header.first.size()) {
      text += " and " + Grouped(header.differing_bytes - header.first.size()) + " more";
    }
    Write(stdout, text + "\n");
  }

  void Part(const PartDiff& pair) override {
    bar_.Erase();
    std::string text = PairName(pair) + ": ";
    const Extent a = ExtentOf(pair.a);
    const Extent b = ExtentOf(pair.b);
    if (pair.a.empty() || pair.b.empty()) {
      text += std::string("only in ") + (pair.a.empty() ? "B" : "A") + ": " +
              ExtentText(pair.a.empty() ? b : a);
    } else if (a == b) {
      text += ExtentText(a);
    } else {
      text += "A " + ExtentText(a) + "; B " + ExtentText(b);
    }
    std::vector<std::string> what;
    if (pair.address_differs) what.push_back("first address differs");
    if (!pair.a.empty() && !pair.b.empty()) {
      const std::string changes = Changes(pair.differing_bytes, pair.added_bytes,
                                          pair.removed_bytes, pair.range_count);
      if (!changes.empty()) what.push_back(changes);
    }
    if (what.empty() && !pair.a.empty() && !pair.b.empty()) what.push_back("same");
    for (const std::string& item : what) text += (&item == &what.front() ? ": " : ", ") + item;
    text += "\n";
    for (const DiffRange& range : pair.ranges) text += "  " + RangeText(range) + "\n";
    if (pair.range_count > pair.ranges.size()) {
      const std::uint64_t rest = pair.range_count - pair.ranges.size();
      text += "  and " + Counted(rest, "more range", "more ranges") + "\n";
    }
    Write(stdout, text);
  }

  void End(const DiffSummary& summary) override {
    bar_.Erase();
    std::string text;
    if (summary.group_starts_differ) {
      const GroupStarts apart = GroupStartsApart(summary);
      text += "group start addresses:";
      const auto list = [&](const std::vector<std::uint64_t>& addresses, const char* side) {
        if (addresses.empty()) return;
        text += text.back() == ':' ? " " : "; ";
        for (std::size_t i = 0; i < addresses.size() && i < listed_; ++i) {
          text += (i == 0 ? "" : ", ") + Address(addresses[i]);
        }
        if (addresses.size() > listed_) text += " and " + Grouped(addresses.size() - listed_) + " more";
        text += std::string(" only in ") + side;
      };
      list(apart.only_a, "A");
      list(apart.only_b, "B");
      text += "\n";
    }
    text += "checksum record: A " + ChecksumRecordText(summary.a.closing, SumWording::kShort) +
            "; B " + ChecksumRecordText(summary.b.closing, SumWording::kShort) + "\n";
    for (const std::string& warning : summary.a.warnings) text += "A: warning: " + warning + "\n";
    for (const std::string& warning : summary.b.warnings) text += "B: warning: " + warning + "\n";
    if (summary.same() && !summary.identical) {
      std::string names;
      for (const std::string& name : summary.layout.Names()) names += (names.empty() ? "" : ", ") + name;
      text += "note: same header and image; the layout differs: " + names + "\n";
    }
    Write(stdout, text + SummaryText(summary) + "\n");
  }

 private:
  ProgressBar& bar_;
  std::size_t listed_;
};

// One JSON document, printed as the findings come.
class DiffJson : public DiffRenderer {
 public:
  explicit DiffJson(ProgressBar& bar) : bar_(bar) {}

  void Header(const HeaderDiff& header) override {
    bar_.Erase();
    json_.BeginObject(JsonWriter::Layout::kBlock).Key("header").BeginObject()
        .Key("same").Bool(header.same())
        .Key("differing_bytes").Number(header.differing_bytes)
        .Key("first").BeginArray();
    for (const HeaderByte& byte : header.first) {
      json_.BeginObject()
          .Key("offset").String(HexDigits(byte.offset, 4))
          .Key("a").String(HexDigits(byte.a, 2))
          .Key("b").String(HexDigits(byte.b, 2))
          .EndObject();
    }
    json_.EndArray().EndObject().Key("parts").BeginArray(JsonWriter::Layout::kBlock);
    Write(stdout, json_.Take());
  }

  void Part(const PartDiff& pair) override {
    bar_.Erase();
    json_.BeginObject().Key("same").Bool(pair.same());
    WriteSide(json_.Key("a"), pair.a);
    WriteSide(json_.Key("b"), pair.b);
    json_.Key("address_differs").Bool(pair.address_differs)
        .Key("differing_bytes").Number(pair.differing_bytes)
        .Key("added_bytes").Number(pair.added_bytes)
        .Key("removed_bytes").Number(pair.removed_bytes)
        .Key("range_count").Number(pair.range_count)
        .Key("ranges").BeginArray();
    for (const DiffRange& range : pair.ranges) {
      json_.BeginObject()
          .Key("kind").String(RangeKindName(range.kind))
          .Key("first").String(Address(range.first))
          .Key("last").String(Address(range.last))
          .Key("bytes").Number(range.last - range.first + 1)
          .Key("differing_bytes").Number(range.differing_bytes)
          .EndObject();
    }
    json_.EndArray().EndObject();
    Write(stdout, json_.Take());
  }

  void End(const DiffSummary& summary) override {
    bar_.Erase();
    const GroupStarts apart = GroupStartsApart(summary);
    json_.EndArray().Key("group_starts").BeginObject().Key("same").Bool(!summary.group_starts_differ);
    WriteAddresses(json_.Key("only_a"), apart.only_a);
    WriteAddresses(json_.Key("only_b"), apart.only_b);
    json_.EndObject();
    WriteFile(json_.Key("a"), summary.a);
    WriteFile(json_.Key("b"), summary.b);
    json_.Key("layout").BeginObject().Key("same").Bool(summary.identical).Key("differs").BeginArray();
    // What differs in the layout says something only where the images are the same.
    if (summary.same() && !summary.identical) {
      for (const std::string& name : summary.layout.Names()) json_.String(name);
    }
    json_.EndArray().EndObject()
        .Key("same").Bool(summary.same())
        .Key("identical").Bool(summary.identical)
        .Key("one_pass").Bool(summary.one_pass)
        .Key("summary").BeginObject()
        .Key("parts_differ").Number(summary.parts_differ)
        .Key("differing_bytes").Number(summary.differing_bytes)
        .Key("ranges").Number(summary.ranges)
        .Key("added_bytes").Number(summary.added_bytes)
        .Key("removed_bytes").Number(summary.removed_bytes)
        .Key("header_differing_bytes").Number(summary.header_differing_bytes)
        .Key("text").String(SummaryText(summary))
        .EndObject()
        .EndObject();
    Write(stdout, json_.Take());
  }

 private:
  static void WriteSide(JsonWriter& json, const std::vector<DiffPart>& parts) {
    json.BeginArray();
    for (const DiffPart& part : parts) {
      json.BeginObject()
          .Key("number").Number(part.number)
          .Key("address").StringOrNull(!part.address.empty(), Printable(part.address))
          .Key("first").String(Address(part.first))
          .Key("low").String(Address(part.low))
          .Key("last").String(Address(part.end - 1))
          .Key("bytes").Number(part.bytes)
          .EndObject();
    }
    json.EndArray();
  }

  static void WriteAddresses(JsonWriter& json, const std::vector<std::uint64_t>& addresses) {
    json.BeginArray();
    for (std::uint64_t address : addresses) json.String(Address(address));
    json.EndArray();
  }

  static void WriteFile(JsonWriter& json, const DiffFile& file) {
    json.BeginObject()
        .Key("path").String(file.path)
        .Key("size").Number(file.size)
        .Key("parts").Number(file.parts)
        .Key("other_lines").Number(file.other_lines)
        .Key("checksum_record");
    WriteChecksumRecord(json, file.closing);
    json.Key("warnings").BeginArray();
    for (const std::string& warning : file.warnings) json.String(warning);
    json.EndArray().EndObject();
  }

  ProgressBar& bar_;
  JsonWriter json_;
};

// For the exit status alone.
class DiffNothing : public DiffSink {
 public:
  void Header(const HeaderDiff&) override {}
  void Part(const PartDiff&) override {}
};

// As cmp: a file that cannot be read ends a diff with the status of a usage error.
constexpr int kExitDiffTrouble = kExitUsage;

// Exit 0 the same, 1 different, 2 when either file cannot be read.
int Diff(const Invocation& run, ProgressBar& bar) {
  const bool quiet = run.Has("--quiet");
  DiffOptions options;
  if (const auto max = run.Count("--max")) options.listed_ranges = *max;
  options.stop_at_first_difference = quiet;
  const std::string& a = run.files[0];
  const std::string& b = run.files[1];
  try {
    if (quiet) {
      DiffNothing nothing;
      return DiffFlashFiles(a, b, nothing, nullptr, options).same() ? 0 : kExitFailure;
    }
    DiffText text(bar, options.listed_ranges);
    DiffJson json(bar);
    DiffRenderer& renderer = run.Has("--json") ? static_cast<DiffRenderer&>(json) : text;
    const DiffSummary summary = DiffFlashFiles(a, b, renderer, bar.sink(), options);
    renderer.End(summary);
    return summary.same() ? 0 : kExitFailure;
  } catch (const FileError& error) {
    bar.Erase();
    if (!quiet) JobFailure(error, run);
    return kExitDiffTrouble;
  } catch (const std::exception& error) {
    bar.Erase();
    if (!quiet) Failure(a, error.what());
    return kExitDiffTrouble;
  }
}

}  // namespace

constinit const Command kDiffCommand = {
    .name = "diff",
    .synopsis = "diff A.shx B.shx [--json] [--max N]",
    .summary = "what changed, address by address",
    .about =
        "usage: vexmora-cli diff [--quiet] A.shx B.shx [--json] [--max N]\n"
        "\n"
        "Compares what the two flash files write where: the header (the first differing\n"
        "offsets with both values), and each file's memory image, the byte at each load\n"
        "address from its S1, S2 and S3 records (where a file writes an address twice, its\n"
        "later record counts). Parts are paired by the addresses they write: each pair is\n"
        "printed with the addresses it spans and its bytes, as the same or with the address\n"
        "ranges whose bytes differ (merged when fewer than 16 equal bytes lie between them)\n"
        "or that one file alone writes; a part whose addresses the other file does not write\n"
        "at all is only in A or only in B. Then the addresses that open a group in one file\n"
        "only, the closing checksum record of each, the split's warnings for each, and a\n"
        "summary line. Both files are read once, side by side, where their records ascend;\n"
        "otherwise their runs are read a second time in address order.\n"
        "Exits 0 when the header, the image and the addresses that open the groups are the\n"
        "same (a note names what differs in the layout: record kinds, sizes or order, group\n"
        "order, empty groups, other lines, line ends, letter case), 1 when they differ, 2 on\n"
        "a usage error or when either file cannot be read.\n",
    .options = kDiffOptions,
    .quiet_help = "print nothing, failures included, and stop at the first difference:\n"
                  "only the exit status tells",
    .help_column = 16,
    .file_name = "FLASHFILE",
    .files = 2,
    .short_read_note = kShortFlashFile,
    .run = Diff,
};

}  // namespace vexmora::cli
