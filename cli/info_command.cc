// info: what a flash file holds, read as split reads it, in text or JSON.
#include "command.h"
#include "console.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"
#include "conversion/jobs/failure_text.h"
#include "conversion/reading/inspect.h"
#include "each_file.h"
#include "info_map.h"
#include "json.h"
#include "options.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

// Must match the "default 20" in the help of --max below, which is plain text.
constexpr std::size_t kListedRuns = 20;

constexpr Option kInfoOptions[] = {
    kJsonOption,
    {.name = "--max",
     .value = OptionValue::kCount,
     .value_name = "N",
     .help = "list at most N address ranges per part, then a count of the rest (default 20)"},
    {.name = "--map",
     .help = "print one memory map of the whole file in place of the parts: by address,\n"
             "every run of records (its record type, part and first line), the gaps\n"
             "between them, and each range written more than once with its writers and\n"
             "the one whose bytes the image keeps (the later in the file); every run listed"},
};

// An end address makes sense only where the records follow one another without a break; a part
// with no data has none either. The reports then show "-" or null.
bool HasEnd(const PartSummary& part) { return part.contiguous() && part.data_records > 0; }

// The last address of a run: both ends inclusive, as diff shows ranges.
std::string LastAddress(const DataRun& run) { return HexDigits(run.end - 1, 8); }

std::string RunKind(const DataRun& run) { return std::string("S") + run.kind; }

// The end of a run is the address after its last byte: a run from 0x1000 with the end 0x1008
// prints as 00001000-00001007.
std::string RunLine(const DataRun& run) {
  std::string line = "      " + HexDigits(run.first, 8) + "-" + LastAddress(run) + "  " +
                     Counted(run.bytes(), "byte", "bytes") + "  from line " + std::to_string(run.line);
  // Parts hold S3 data alone; other records are mapped all the same.
  if (run.kind != '3') line += "  (" + RunKind(run) + " records, in no part file)";
  return line + "\n";
}

// What the other lines are, every one of them named by kind.
std::string OtherLinesText(const FlashSummary& summary) {
  const OtherLines& other = summary.other;
  std::vector<std::string> kinds;
  // Skips zero counts, so a kind that the file lacks is not mentioned.
  const auto add = [&kinds](std::uint64_t count, const char* one, const char* many) {
    if (count > 0) kinds.push_back(Counted(count, one, many));
  };
  add(other.group_ends, "group end record", "group end records");
  add(other.checksum_records, "checksum record", "checksum records");
  // Entry records are worded by hand, as they also show an address and a line. first_entries must
  // hold an item whenever entry_records is above zero, because front() is read on the strength of
  // that count.
  if (other.entry_records == 1) {
    const EntryRecord& entry = other.first_entries.front();
    kinds.push_back(std::string("1 S") + entry.type + " record with entry address " + Printable(entry.address) +
                    ", line " + std::to_string(entry.line));
  } else if (other.entry_records > 1) {
    const EntryRecord& entry = other.first_entries.front();
    kinds.push_back(Grouped(other.entry_records) + " records with an entry address (the first: S" + entry.type +
                    " " + Printable(entry.address) + ", line " + std::to_string(entry.line) + ")");
  }
  add(summary.s1_records.records, "S1 data record", "S1 data records");
  add(summary.s2_records.records, "S2 data record", "S2 data records");
  add(other.count_records, "count record", "count records");
  add(summary.lines_not_records.lines, "line that is not an S-record", "lines that are not S-records");
  add(other.empty, "empty line", "empty lines");
  std::string text = "other lines: " + Grouped(summary.other_lines);
  // The first kind opens the bracket and the later ones follow after a comma; with no kinds at all
  // the line ends after the total, without a bracket.
  for (std::size_t i = 0; i < kinds.size(); ++i) text += (i == 0 ? " (" : ", ") + kinds[i];
  return text + (kinds.empty() ? "\n" : ")\n");
}

std::string InfoText(const FlashSummary& summary, std::size_t listed_runs) {
  std::string text = "header: " + Counted(summary.header_size, "byte", "bytes") + "\n" +
                     "part  first     end       data bytes  records  contiguous\n";
  for (const PartSummary& part : summary.parts) {
    const std::string first = part.data_records > 0 ? Printable(part.first_address) : "-";
    const std::string end = HasEnd(part) ? HexDigits(part.end_address, 8) : "-";
    // The widths match the heading above: 5 and a space put the first address at offset 6, 9 and a
    // space put the end at 16. They are minimum widths, so a longer value shifts the rest of its
    // row instead of being cut.
    text += Format("%-5u %-9s %-9s %10s %8s  %s\n", part.number, first.c_str(), end.c_str(),
                   Grouped(part.data_bytes).c_str(), Grouped(part.data_records).c_str(),
                   part.contiguous() ? "yes" : "no");
    if (part.start_record) {
      text += "      group start record " + Quoted(part.start_record->text) + ", line " +
              std::to_string(part.start_record->line) + "\n";
    }
    // Where a part's bytes really sit, when that is more than one stretch of addresses.
    if (part.runs.size() < 2) continue;
    // Takes the smaller of the two counts. With 25 runs and the default limit, 20 lines are
    // printed and then a count of the other 5; a limit of 0 leaves just the count.
    const std::size_t shown = part.runs.size() < listed_runs ? part.runs.size() : listed_runs;
    for (std::size_t i = 0; i < shown; ++i) text += RunLine(part.runs[i]);
    if (shown < part.runs.size()) {
      text += "      ... and " + Counted(part.runs.size() - shown, "more run", "more runs") + "\n";
    }
  }
  text += OtherLinesText(summary);
  text += "checksum record: " + ChecksumRecordText(summary.closing, SumWording::kFull) + "\n";
  for (const std::string& warning : Warnings(summary)) text += "warning: " + warning + "\n";
  return text;
}

// These strings are values in the JSON output, so renaming one changes what scripts read. There is
// no default case, so a compiler that warns about unhandled enumerators points here when a kind is
// added.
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

// Writes exactly one value, as the caller has already written the key; null stands for a part
// without a break.
void WriteBreak(JsonWriter& json, const std::optional<PartBreak>& part_break) {
  if (!part_break) {
    json.Null();
    return;
  }
  // A bad address has no number to show, so "found" carries its text and "expected" is null; for
  // the other kinds both are 8-digit hex strings.
  const bool bad_address = part_break->kind == PartBreak::Kind::kBadAddress;
  json.BeginObject()
      .Key("kind").String(KindName(part_break->kind))
      .Key("line").Number(part_break->line)
      .Key("expected").StringOrNull(!bad_address, HexDigits(part_break->expected, 8))
      .Key("found").String(bad_address ? part_break->found_text : HexDigits(part_break->found, 8))
      .EndObject();
}

// The caller names what it counts, "lines" or "records". first_line is null when the count is 0,
// so that nobody takes the field's value for a real line.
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

// Writes every run, even a single one, and knows no limit: --max shortens just the text report.
// Addresses are strings because JSON has no hex numbers.
void WriteRuns(JsonWriter& json, const std::vector<DataRun>& runs) {
  json.BeginArray();
  for (const DataRun& run : runs) {
    json.BeginObject()
        .Key("kind").String(RunKind(run))
        .Key("first").String(HexDigits(run.first, 8))
        .Key("last").String(LastAddress(run))
        .Key("bytes").Number(run.bytes())
        .Key("records").Number(run.records)
        .Key("line").Number(run.line)
        .EndObject();
  }
  json.EndArray();
}

void WriteOther(JsonWriter& json, const OtherLines& other) {
  json.BeginObject()
      .Key("empty_lines").Number(other.empty)
      .Key("group_end_records").Number(other.group_ends)
      .Key("checksum_records").Number(other.checksum_records)
      .Key("count_records").Number(other.count_records)
      .Key("entry_records").Number(other.entry_records)
      .Key("first_entry_records").BeginArray();
  // The entry_records number above comes from its own counter, not from the length of this list.
  for (const EntryRecord& entry : other.first_entries) {
    json.BeginObject()
        .Key("type").String(std::string("S") + entry.type)
        .Key("address").String(entry.address)
        .Key("line").Number(entry.line)
        .EndObject();
  }
  json.EndArray().EndObject();
}

// The document's members, into the object EachFile opened.
void WriteInfoJson(JsonWriter& json, const FlashSummary& summary) {
  using Layout = JsonWriter::Layout;
  json.Key("header_size").Number(summary.header_size);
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
    json.Key("gaps").Number(part.gaps).Key("overlaps").Number(part.overlaps).Key("runs");
    WriteRuns(json, part.runs);
    json.Key("start_record");
    if (part.start_record) {
      json.BeginObject()
          .Key("text").String(part.start_record->text)
          .Key("line").Number(part.start_record->line)
          .EndObject();
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndArray().Key("other_lines").Number(summary.other_lines);
  WriteOther(json.Key("other"), summary.other);
  WriteLeftOut(json.Key("s1_records"), summary.s1_records);
  WriteLeftOut(json.Key("s2_records"), summary.s2_records);
  WriteLines(json.Key("lines_not_records"), summary.lines_not_records, "lines");
  WriteLines(json.Key("odd_length_records"), summary.odd_length_records, "records");
  WriteLines(json.Key("records_not_hex"), summary.records_not_hex, "records");
  WriteChecksumRecord(json.Key("checksum_record"), summary.closing);
  json.Key("warnings").BeginArray(Layout::kBlock);
  for (const std::string& warning : Warnings(summary)) json.String(warning);
  json.EndArray();
}

int InfoFile(const Invocation& run, const FileTurn& turn) {
  const FlashSummary summary = InspectFlashFile(turn.path, turn.bar.sink());
  turn.bar.Erase();
  if (turn.json) {
    if (run.Has("--map")) {
      WriteInfoMapJson(*turn.json, summary);
    } else {
      WriteInfoJson(*turn.json, summary);
    }
  } else {
    Write(stdout, run.Has("--map") ? InfoMapText(summary) : InfoText(summary, run.Count("--max").value_or(kListedRuns)));
  }
  return 0;
}

int Info(const Invocation& run, ProgressBar& bar) { return EachFile(run, bar, InfoFile, Headings::kMany); }

void CheckInfo(const Invocation& run) {
  if (run.Has("--map") && run.Has("--max")) Fail(run.command, "'--max' and '--map' do not go together: the map lists every run");
}

}  // namespace

constinit const Command kInfoCommand = {
    .name = "info",
    .synopsis = "info FLASHFILE... [--json] [--max N] [--map]",
    .summary = "show the header size, the parts and the checksum record",
    .about =
        "usage: vexmora-cli info [--quiet] FLASHFILE... [--json] [--max N] [--map]\n"
        "\n"
        "Reads FLASHFILE as split reads it and writes nothing. Prints the header size; for\n"
        "each part its number, first load address, the address after its last byte (when\n"
        "its records are contiguous), its data bytes and data records, and whether its\n"
        "records are contiguous, its group start record where it is not the one assemble\n"
        "writes (its data as text), and under a part whose data sits in more than one range\n"
        "of addresses each range (first and last address, bytes, its first line); the\n"
        "other lines, by kind; whether the closing checksum record is present and matches\n"
        "the 16-bit sum of the bytes before it; and the warnings split would give. Records\n"
        "are not checked: see verify. With --map, one memory map of the file instead. Of\n"
        "several files each is read, even after one that cannot be, in a section of its\n"
        "own headed \"==> FLASHFILE <==\".\n",
    .options = kInfoOptions,
    .quiet_help = "no progress bar",
    .exit_statuses = "0 read; 1 a file that cannot be read; 2 a usage error",
    .help_column = 16,
    .file_name = "FLASHFILE",
    .more_files = true,
    .short_read_note = kShortFlashFile,
    .run = Info,
    .check = CheckInfo,
};

}  // namespace vexmora::cli
