// import: images in the general formats into a flash file, written as assemble writes one.
#include "command.h"
#include "console.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/io/paths.h"
#include "conversion/jobs/import.h"
#include "image_formats.h"
#include "json.h"
#include "options.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

constexpr Option kImportOptions[] = {
    {.name = "--output", .letter = 'o', .value = OptionValue::kText, .value_name = "OUT",
     .help = "the flash file to write; - (or /dev/stdout) is standard output"},
    {.name = "--header", .value = OptionValue::kText, .value_name = "FILE",
     .help = "its header block: FILE, of 8,172 bytes (a split's header part)"},
    {.name = "--like", .value = OptionValue::kText, .value_name = "FLASHFILE",
     .help = "its header block and group start addresses: those of FLASHFILE"},
    {.name = "--format", .value = OptionValue::kText, .value_name = "FORMAT",
     .help = "srec or ihex, for every IMAGE not given as FILE@ADDR; else each\n"
             "IMAGE's extension says (.srec .s19 .s28 .s37 .mot; .hex .ihex)"},
    {.name = "--group-at", .value = OptionValue::kText, .value_name = "ADDR",
     .help = "start a record group at load address ADDR (hex) too", .repeats = true},
    kJsonOption,
};

// FILE@ADDR: a raw binary and where it goes; else a record file of the format given or named.
ImportInput ImportInputOf(const Invocation& run, const std::string& image, std::optional<ImageFormat> given) {
  const std::size_t at = image.rfind('@');
  if (at != std::string::npos && at > 0) {
    if (const std::optional<std::uint32_t> address = ParseAddress(std::string_view(image).substr(at + 1))) {
      return {image.substr(0, at), ImageFormat::kBinary, *address};
    }
    // A binary's name with what should be its address after it.
    if (FormatOfPath(image.substr(0, at)) == ImageFormat::kBinary) {
      Fail(run.command, Quoted(image.substr(at + 1)) + " in " + Quoted(image) + " is no hex load address");
    }
  }
  const std::optional<ImageFormat> format = given ? given : FormatOfPath(image);
  if (!format && IsFlashFileName(image)) {
    Fail(run.command, Quoted(image) + " is a flash file, not an image: --like takes its header and groups, "
                      "and export writes its image");
  }
  if (format == ImageFormat::kBinary) {
    Fail(run.command, "a raw binary needs its load address: " + image + "@ADDR");
  }
  if (!format) {
    Fail(run.command, Quoted(image) + " has no extension that names its format: add --format srec or ihex, "
                      "or give a raw binary as FILE@ADDR");
  }
  return {image, *format, 0};
}

struct ImportPlan {
  std::vector<ImportInput> inputs;
  ImportOptions options;
};

ImportPlan ImportPlanOf(const Invocation& run) {
  ImportPlan plan;
  std::optional<ImageFormat> given;
  if (const std::optional<std::string> format = run.Value("--format")) {
    given = FormatOfName(*format);
    if (!given || given == ImageFormat::kBinary) {
      Fail(run.command, "option '--format' takes srec or ihex (a raw binary is FILE@ADDR), not " + Quoted(*format));
    }
  }
  for (const std::string& image : run.files) plan.inputs.push_back(ImportInputOf(run, image, given));
  ImportOptions& options = plan.options;
  const std::optional<std::string> output = run.Value("--output");
  if (!output) Fail(run.command, "missing -o OUT.shx: where should the flash file go?");
  options.output_path = *output;
  options.header_path = run.Value("--header").value_or("");
  options.like_path = run.Value("--like").value_or("");
  if (options.header_path.empty() == options.like_path.empty()) {
    Fail(run.command, options.header_path.empty() ? "missing --header FILE or --like FLASHFILE: where does its header block come from?"
                                                  : "'--header' and '--like' exclude each other");
  }
  for (const auto& [name, value] : run.given()) {
    if (name != "--group-at") continue;
    const std::optional<std::uint32_t> address = ParseAddress(value);
    if (!address) Fail(run.command, "option '--group-at' needs a hex address, not " + Quoted(value));
    options.group_starts.push_back(*address);
  }
  options.waiting = Waiting;
  return plan;
}

void CheckImport(const Invocation& run) {
  const ImportPlan plan = ImportPlanOf(run);
  if (run.Has("--json") && IsStandardOutput(plan.options.output_path)) {
    Fail(run.command, "'--json' and '-o " + plan.options.output_path + "' would both write to standard output");
  }
}

std::string GroupText(const AddressRange& group) {
  return HexDigits(group.first, 8) + "-" + HexDigits(group.last(), 8) + "  " + Counted(group.size(), "byte", "bytes");
}

std::string SummaryText(const ImportResult& result) {
  const std::string out = IsStandardOutput(result.output_path) ? "standard output" : result.output_path;
  std::string text = out + ": " + Counted(result.groups.size(), "record group", "record groups") + ", " +
                     Counted(result.bytes, "byte", "bytes") + " from " +
                     Counted(result.records, "data record", "data records") + "\n";
  for (std::size_t i = 0; i < result.groups.size(); ++i) {
    text += "  " + std::to_string(i + 1) + "  " + GroupText(result.groups[i]) + "\n";
  }
  return text;
}

void WriteJson(const ImportResult& result, const std::vector<std::string>& warnings) {
  JsonWriter json;
  json.BeginObject(JsonWriter::Layout::kBlock)
      .Key("output").String(result.output_path)
      .Key("bytes").Number(result.bytes)
      .Key("records").Number(result.records)
      .Key("runs").Number(result.runs)
      .Key("groups").BeginArray(JsonWriter::Layout::kBlock);
  for (const AddressRange& group : result.groups) {
    json.BeginObject()
        .Key("first").String(HexDigits(group.first, 8))
        .Key("last").String(HexDigits(group.last(), 8))
        .Key("bytes").Number(group.size())
        .EndObject();
  }
  json.EndArray().Key("warnings").BeginArray();
  for (const std::string& warning : warnings) json.String(warning);
  json.EndArray().Key("text").String(SummaryText(result)).EndObject();
  Write(stdout, json.Take());
}

int ImportImage(const Invocation& run, ProgressBar& bar) {
  const ImportPlan plan = ImportPlanOf(run);
  const ImportResult result = ImportImages(plan.inputs, bar.sink(), plan.options);
  bar.Erase();
  const std::vector<std::string> warnings = Warnings(result);
  if (run.Has("--json")) {
    WriteJson(result, warnings);
  } else if (!run.Has("--quiet")) {
    // Standard output may hold the flash file, and nothing else.
    Write(IsStandardOutput(result.output_path) ? stderr : stdout, SummaryText(result));
  }
  // Each said of the image it concerns.
  for (const DroppedEntry& entry : result.dropped_entries) Warn(entry.path, {DroppedEntryText(entry)});
  return 0;
}

}  // namespace

constinit const Command kImportCommand = {
    .name = "import",
    .synopsis = "import IMAGE... (--header FILE | --like FLASHFILE) -o OUT.shx\n"
                "    [--format srec|ihex] [--group-at ADDR]... [--json]   IMAGE: FILE or BIN@ADDR",
    .summary = "a flash file from S-record, Intel HEX and raw binary images",
    .about =
        "usage: vexmora-cli import [--quiet] IMAGE... (--header FILE | --like FLASHFILE)\n"
        "                          -o OUT.shx [--format srec|ihex] [--group-at ADDR]...\n"
        "                          [--json]\n"
        "  IMAGE: an S-record or Intel HEX file, or a raw binary as BIN@ADDR (hex)\n"
        "\n"
        "Writes the bytes the images hold, each at its load address, as a flash file exactly\n"
        "as assemble writes one: the header block, then per record group its group start\n"
        "record, data records of 64 bytes and group end record, then the closing checksum\n"
        "record. A group starts after each gap, at each --group-at address, and with --like\n"
        "at each group start of FLASHFILE, the groups then in FLASHFILE's order. Records may\n"
        "come in any order; two that write one address with other bytes are refused with\n"
        "both places named, the same bytes twice are fine. Reads S0 to S9 S-records (S0,\n"
        "count and termination records as what they are) and Intel HEX types 00 to 05. An\n"
        "entry address is not kept: a flash file carries none (a warning says so). Prints\n"
        "the groups written (on stderr with -o -). The output is written aside and put in\n"
        "place once complete.\n",
    .options = kImportOptions,
    .quiet_help = "no progress bar; print nothing on success but warnings",
    .exit_statuses = "0 written; 1 failed or refused; 2 a usage error",
    .help_column = 21,
    .file_name = "IMAGE",
    .more_files = true,
    .run = ImportImage,
    .check = CheckImport,
};

}  // namespace vexmora::cli
