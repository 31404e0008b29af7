// diff: what changed between two flash files, part by part and address by address,
// printed as the findings come, in text or JSON.
#include "command.h"
#include "console.h"
#include "conversion/diff.h"
#include "conversion/file_io.h"
#include "conversion/records.h"
#include "conversion/wording.h"
#include "json.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

constexpr Option kOptions[] = {
    {.name = "--json", .help = "print the same as one JSON document"},
    {.name = "--max",
     .value = OptionValue::kCount,
     .value_name = "N",
     .help = "list at most N ranges per part, then a count of the rest (default 20)"},
};

// Where the byte at `offset` of a part lands as the assemble places it, or its offset
// where the part's address is no number.
std::string AddressAt(const DiffPart& part, std::uint64_t offset) {
  if (part.placed) return HexDigits(static_cast<std::uint32_t>(part.address_value + offset), 8);
  return std::string("+").append(HexDigits(offset, 8));
}

std::string Span(const DiffPart& part, std::uint64_t first, std::uint64_t last) {
  return AddressAt(part, first) + "-" + AddressAt(part, last);
}

std::string ShownAddress(const DiffPart& part) {
  return part.address.empty() ? "-" : Printable(part.address);
}

std::string Bytes(std::uint64_t count) { return Counted(count, "byte", "bytes"); }

std::string Differ(std::uint64_t count) { return Counted(count, "byte differs", "bytes differ"); }

std::string SummaryText(const DiffSummary& summary) {
  std::string text = summary.parts_differ == 0
                         ? "no part differs"
                         : Counted(summary.parts_differ, "part differs", "parts differ");
  if (summary.ranges > 0) {
    text += ", " + Bytes(summary.differing_bytes) + " in " +
            Counted(summary.ranges, "range", "ranges");
  }
  if (summary.added_bytes > 0) text += ", " + Bytes(summary.added_bytes) + " added";
  if (summary.removed_bytes > 0) text += ", " + Bytes(summary.removed_bytes) + " removed";
  return text + (summary.header_same
                     ? "; header same"
                     : "; header differs in " + Bytes(summary.header_differing_bytes));
}

// Renders the findings as they come, erasing the progress bar before each piece.
class DiffRenderer : public DiffSink {
 public:
  virtual void End(const DiffSummary& summary) = 0;
};

class DiffText : public DiffRenderer {
 public:
  explicit DiffText(ProgressBar& bar) : bar_(bar) {}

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

  void Part(const PartDiff& part) override {
    bar_.Erase();
    const std::string number = "part " + std::to_string(part.number) + ": ";
    if (!part.a.present || !part.b.present) {
      const DiffPart& only = part.a.present ? part.a : part.b;
      Write(stdout, number + "only in " + (part.a.present ? "A" : "B") + ": " +
                        ShownAddress(only) + ", " + Bytes(only.bytes) + "\n");
      return;
    }
    std::string text = number;
    text += part.a.address == part.b.address
                ? ShownAddress(part.a)
                : "A " + ShownAddress(part.a) + ", B " + ShownAddress(part.b);
    text += part.a.bytes == part.b.bytes
                ? ", " + Bytes(part.a.bytes)
                : ", A " + Bytes(part.a.bytes) + ", B " + Bytes(part.b.bytes);
    std::vector<std::string> what;
    if (part.address_differs) what.push_back("first address differs");
    if (part.range_count > 0) {
      what.push_back(Differ(part.differing_bytes) + " in " +
                     Counted(part.range_count, "range", "ranges"));
    }
    if (part.added_bytes > 0) what.push_back(Bytes(part.added_bytes) + " added");
    if (part.removed_bytes > 0) what.push_back(Bytes(part.removed_bytes) + " removed");
    if (what.empty()) what.push_back("same");
    for (const std::string& item : what) text += (&item == &what.front() ? ": " : ", ") + item;
    text += "\n";
    for (const DiffRange& range : part.ranges) {
      text += "  " + Span(part.a, range.first, range.last);
      if (part.address_differs) text += " (B " + Span(part.b, range.first, range.last) + ")";
      text += ": " + Differ(range.differing_bytes) + "\n";
    }
    if (part.range_count > part.ranges.size()) {
      const std::uint64_t rest = part.range_count - part.ranges.size();
      text += "  and " + Counted(rest, "more range", "more ranges") + "\n";
    }
    const std::uint64_t common = part.common_bytes();
    if (part.added_bytes > 0) {
      text += "  " + Span(part.b, common, common + part.added_bytes - 1) + ": added\n";
    }
    if (part.removed_bytes > 0) {
      text += "  " + Span(part.a, common, common + part.removed_bytes - 1) + ": removed\n";
    }
    Write(stdout, text);
  }

  void End(const DiffSummary& summary) override {
    bar_.Erase();
    std::string text = "checksum record: A " +
                       ChecksumRecordText(summary.a.closing, SumWording::kShort) + "; B " +
                       ChecksumRecordText(summary.b.closing, SumWording::kShort) + "\n";
    if (summary.same() && !summary.identical) {
      text += "note: same header, parts and addresses; other lines or line ends differ\n";
    }
    Write(stdout, text + SummaryText(summary) + "\n");
  }

 private:
  ProgressBar& bar_;
};

// One JSON document, printed as the findings come so that no part is held.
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

  void Part(const PartDiff& part) override {
    bar_.Erase();
    json_.BeginObject().Key("number").Number(part.number).Key("same").Bool(part.same());
    WriteSide(json_.Key("a"), part.a);
    WriteSide(json_.Key("b"), part.b);
    json_.Key("address_differs").Bool(part.address_differs)
        .Key("differing_bytes").Number(part.differing_bytes)
        .Key("range_count").Number(part.range_count)
        .Key("ranges").BeginArray();
    for (const DiffRange& range : part.ranges) {
      json_.BeginObject()
          .Key("first").StringOrNull(part.a.placed, AddressAt(part.a, range.first))
          .Key("last").StringOrNull(part.a.placed, AddressAt(part.a, range.last))
          .Key("b_first").StringOrNull(part.b.placed, AddressAt(part.b, range.first))
          .Key("b_last").StringOrNull(part.b.placed, AddressAt(part.b, range.last))
          .Key("offset").Number(range.first)
          .Key("length").Number(range.last - range.first + 1)
          .Key("differing_bytes").Number(range.differing_bytes)
          .EndObject();
    }
    const std::uint64_t common = part.common_bytes();
    WriteSpan(json_.EndArray().Key("added"), part.b, common, part.added_bytes);
    WriteSpan(json_.Key("removed"), part.a, common, part.removed_bytes);
    json_.EndObject();
    Write(stdout, json_.Take());
  }

  void End(const DiffSummary& summary) override {
    bar_.Erase();
    WriteFile(json_.EndArray().Key("a"), summary.a);
    WriteFile(json_.Key("b"), summary.b);
    json_.Key("same").Bool(summary.same())
        .Key("identical").Bool(summary.identical)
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
  static void WriteSide(JsonWriter& json, const DiffPart& part) {
    if (!part.present) {
      json.Null();
      return;
    }
    json.BeginObject()
        .Key("address").StringOrNull(!part.address.empty(), part.address)
        .Key("bytes").Number(part.bytes)
        .EndObject();
  }

  // `bytes` from `first` on, or null for none.
  static void WriteSpan(JsonWriter& json, const DiffPart& part, std::uint64_t first,
                        std::uint64_t bytes) {
    if (bytes == 0) {
      json.Null();
      return;
    }
    const std::uint64_t last = first + bytes - 1;
    json.BeginObject()
        .Key("first").StringOrNull(part.placed, AddressAt(part, first))
        .Key("last").StringOrNull(part.placed, AddressAt(part, last))
        .Key("offset").Number(first)
        .Key("bytes").Number(bytes)
        .EndObject();
  }

  static void WriteFile(JsonWriter& json, const DiffFile& file) {
    json.BeginObject()
        .Key("path").String(file.path)
        .Key("size").Number(file.size)
        .Key("parts").Number(file.parts)
        .Key("other_lines").Number(file.other_lines)
        .Key("checksum_record");
    WriteChecksumRecord(json, file.closing);
    json.EndObject();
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
    DiffText text(bar);
    DiffJson json(bar);
    DiffRenderer& renderer = run.Has("--json") ? static_cast<DiffRenderer&>(json) : text;
    const DiffSummary summary = DiffFlashFiles(a, b, renderer, bar.sink(), options);
    renderer.End(summary);
    return summary.same() ? 0 : kExitFailure;
  } catch (const std::exception& error) {
    bar.Erase();
    if (quiet) return kExitDiffTrouble;
    const auto* file_error = dynamic_cast<const FileError*>(&error);
    Failure(file_error && !file_error->path().empty() ? file_error->path() : a, error.what());
    return kExitDiffTrouble;
  }
}

}  // namespace

constinit const Command kDiffCommand = {
    .name = "diff",
    .synopsis = "diff A.shx B.shx [--json]",
    .summary = "what changed, part by part and address by address",
    .about =
        "usage: vexmora-cli diff [--quiet] A.shx B.shx [--json] [--max N]\n"
        "\n"
        "Reads both flash files once, side by side, as split reads them, and prints what\n"
        "changed: the header (the first differing offsets with both values); each pair of\n"
        "parts with the same number, with its first load address and size, as the same or\n"
        "as the address ranges whose bytes differ (merged when fewer than 16 equal bytes lie\n"
        "between them), bytes added or removed at its end, a part in one file only or\n"
        "another first address; the closing checksum record of each; then a summary line.\n"
        "Exits 0 when the header, the parts and their addresses are the same (a note says\n"
        "when other lines or line ends differ), 1 when they differ, 2 on a usage error or\n"
        "when either file cannot be read.\n",
    .options = kOptions,
    .quiet_help = "print nothing, failures included, and stop at the first difference:\n"
                  "only the exit status tells",
    .help_column = 16,
    .file_name = "FLASHFILE",
    .files = 2,
    .run = Diff,
};

}  // namespace vexmora::cli
