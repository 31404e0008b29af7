// info: what a flash file holds, read as split reads it, in text or JSON.
#include "command.h"
#include "console.h"
#include "conversion/audit.h"
#include "conversion/records.h"
#include "conversion/wording.h"
#include "json.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

constexpr Option kOptions[] = {
    {.name = "--json", .help = "print the same as one JSON document"},
};

bool HasEnd(const PartSummary& part) { return part.contiguous() && part.data_records > 0; }

std::string InfoText(const FlashSummary& summary) {
  std::string text = "header: " + Counted(summary.header_size, "byte", "bytes") + "\n" +
                     "part  first     end       data bytes  records  contiguous\n";
  for (const PartSummary& part : summary.parts) {
    const std::string first = part.data_records > 0 ? Printable(part.first_address) : "-";
    const std::string end = HasEnd(part) ? HexDigits(part.end_address, 8) : "-";
    text += Format("%-5u %-9s %-9s %10s %8s  %s\n", part.number, first.c_str(), end.c_str(),
                   Grouped(part.data_bytes).c_str(), Grouped(part.data_records).c_str(),
                   part.contiguous() ? "yes" : "no");
  }
  text += "other lines: " + Grouped(summary.other_lines) + "\n";
  text += "checksum record: " + ChecksumRecordText(summary.closing, SumWording::kFull) + "\n";
  for (const std::string& warning : Warnings(summary)) text += "warning: " + warning + "\n";
  return text;
}

const char* KindName(PartBreak::Kind kind) {
  switch (kind) {
    case PartBreak::Kind::kGap:
      return "gap";
    case PartBreak::Kind::kOverlap:
      return "overlap";
    case PartBreak::Kind::kWrap:
      return "wrap";
    case PartBreak::Kind::kBadAddress:
      return "bad_address";
  }
  return "";
}

void WriteBreak(JsonWriter& json, const std::optional<PartBreak>& part_break) {
  if (!part_break) {
    json.Null();
    return;
  }
  const bool bad_address = part_break->kind == PartBreak::Kind::kBadAddress;
  json.BeginObject()
      .Key("kind").String(KindName(part_break->kind))
      .Key("line").Number(part_break->line)
      .Key("expected").StringOrNull(!bad_address, HexDigits(part_break->expected, 8))
      .Key("found").String(bad_address ? part_break->found_text : HexDigits(part_break->found, 8))
      .EndObject();
}

void WriteLines(JsonWriter& json, const CountedLines& counted, std::string_view count_name) {
  json.BeginObject()
      .Key(count_name).Number(counted.lines)
      .Key("first_line").NumberOrNull(counted.lines > 0, counted.first_line)
      .EndObject();
}

void WriteLeftOut(JsonWriter& json, const LeftOutRecords& left_out) {
  json.BeginObject()
      .Key("records").Number(left_out.records)
      .Key("bytes").Number(left_out.bytes)
      .EndObject();
}

std::string InfoJson(const FlashSummary& summary) {
  using Layout = JsonWriter::Layout;
  JsonWriter json;
  json.BeginObject(Layout::kBlock).Key("header_size").Number(summary.header_size);
  json.Key("parts").BeginArray(Layout::kBlock);
  for (const PartSummary& part : summary.parts) {
    json.BeginObject()
        .Key("number").Number(part.number)
        .Key("first_address").StringOrNull(part.data_records > 0, part.first_address)
        .Key("end_address").StringOrNull(HasEnd(part), HexDigits(part.end_address, 8))
        .Key("data_bytes").Number(part.data_bytes)
        .Key("data_records").Number(part.data_records)
        .Key("contiguous").Bool(part.contiguous())
        .Key("first_break");
    WriteBreak(json, part.first_break);
    json.EndObject();
  }
  json.EndArray().Key("other_lines").Number(summary.other_lines);
  WriteLeftOut(json.Key("s1_records"), summary.s1_records);
  WriteLeftOut(json.Key("s2_records"), summary.s2_records);
  WriteLines(json.Key("lines_not_records"), summary.lines_not_records, "lines");
  WriteLines(json.Key("odd_length_records"), summary.odd_length_records, "records");
  WriteLines(json.Key("records_not_hex"), summary.records_not_hex, "records");
  WriteChecksumRecord(json.Key("checksum_record"), summary.closing);
  json.Key("warnings").BeginArray(Layout::kBlock);
  for (const std::string& warning : Warnings(summary)) json.String(warning);
  json.EndArray().EndObject();
  return json.Take();
}

int Info(const Invocation& run, ProgressBar& bar) {
  const FlashSummary summary = InspectFlashFile(run.file(), bar.sink());
  bar.Erase();
  Write(stdout, run.Has("--json") ? InfoJson(summary) : InfoText(summary));
  return 0;
}

}  // namespace

constinit const Command kInfoCommand = {
    .name = "info",
    .synopsis = "info FLASHFILE [--json]",
    .summary = "show the header size, the parts and the checksum record",
    .about =
        "usage: vexmora-cli info [--quiet] FLASHFILE [--json]\n"
        "\n"
        "Reads FLASHFILE as split reads it and writes nothing. Prints the header size; for\n"
        "each part its number, first load address, the address after its last byte (when\n"
        "its records are contiguous), its data bytes and data records, and whether its\n"
        "records are contiguous; the number of other lines; whether the closing checksum\n"
        "record is present and matches the 16-bit sum of the bytes before it; and the\n"
        "warnings split would give. Records are not checked: see verify.\n",
    .options = kOptions,
    .quiet_help = "no progress bar",
    .help_column = 16,
    .file_name = "FLASHFILE",
    .short_read_note = kShortFlashFile,
    .run = Info,
};

}  // namespace vexmora::cli
