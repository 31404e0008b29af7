// export: a flash file's image as S-record, Intel HEX or raw binary, for the rest of a toolchain.
#include "command.h"
#include "console.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"
#include "conversion/io/paths.h"
#include "conversion/jobs/export.h"
#include "conversion/jobs/failure_text.h"
#include "image_formats.h"
#include "json.h"
#include "options.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

constexpr Option kExportOptions[] = {
    {.name = "--output", .letter = 'o', .value = OptionValue::kText, .value_name = "OUT",
     .help = "the file to write; - (or /dev/stdout) is standard output"},
    {.name = "--format", .value = OptionValue::kText, .value_name = "FORMAT",
     .help = "srec, ihex or bin; else OUT's extension says (.srec .s19 .s28 .s37\n"
             ".mot; .hex .ihex; .bin)"},
    {.name = "--range", .value = OptionValue::kText, .value_name = "FIRST-LAST",
     .help = "only the load addresses FIRST to LAST (hex); a raw binary spans them all"},
    {.name = "--fill", .value = OptionValue::kText, .value_name = "BYTE",
     .help = "what a raw binary holds where the image has no byte (hex, default FF)"},
    {.name = "--record-size", .value = OptionValue::kCount, .value_name = "N",
     .help = "data bytes per record (default 32; at most 255, S-records 250 to 252)"},
    {.name = "--header", .value = OptionValue::kText, .value_name = "FILE",
     .help = "write the 8,172-byte header block to FILE too"},
    kStrictOption,
    kJsonOption,
};

ExportOptions ExportOptionsOf(const Invocation& run) {
  ExportOptions options;
  const std::optional<std::string> output = run.Value("--output");
  if (!output) Fail(run.command, "missing -o OUT: where should the image go?");
  options.output_path = *output;
  const std::optional<std::string> format = run.Value("--format");
  const std::optional<ImageFormat> chosen = format ? FormatOfName(*format) : FormatOfPath(*output);
  if (!chosen) {
    Fail(run.command, format ? "option '--format' takes srec, ihex or bin, not " + Quoted(*format)
                             : "no format given, and " + Quoted(*output) +
                                   " has no extension that names one: add --format srec, ihex or bin");
  }
  options.format = *chosen;
  options.range = RangeOption(run, "--range");
  options.fill = FillOption(run).value_or(options.fill);
  if (const std::optional<std::size_t> size = run.Count("--record-size")) {
    if (*size == 0 || *size > 255) Fail(run.command, "option '--record-size' needs 1 to 255, not " + std::to_string(*size));
    if (options.format == ImageFormat::kBinary) Fail(run.command, "'--record-size' means nothing for a raw binary");
    options.record_size = *size;
  }
  if (run.Has("--fill") && options.format != ImageFormat::kBinary) {
    Fail(run.command, "'--fill' is for a raw binary: S-record and Intel HEX leave the gaps out");
  }
  if (const std::optional<std::string> header = run.Value("--header")) options.header_path = *header;
  options.strict = run.Has("--strict");
  options.waiting = Waiting;
  return options;
}

void CheckExport(const Invocation& run) {
  const ExportOptions options = ExportOptionsOf(run);
  const bool to_stdout = IsStandardOutput(options.output_path);
  if (to_stdout && run.Has("--json")) {
    Fail(run.command, "'--json' and '-o " + options.output_path + "' would both write to standard output");
  }
  if (!options.header_path.empty() && IsStandardOutput(options.header_path)) {
    Fail(run.command, "'--header' needs a file of its own, not standard output");
  }
}

std::string SpanText(const AddressRange& span) {
  return HexDigits(span.first, 8) + "-" + HexDigits(span.last(), 8);
}

std::string SummaryText(const ExportResult& result, const ExportOptions& options) {
  const std::string out = IsStandardOutput(options.output_path) ? "standard output" : options.output_path;
  if (options.format == ImageFormat::kBinary) {
    if (result.span.empty()) return out + ": empty, the image has no byte there";
    std::string text = out + ": load address " + HexDigits(result.span.first, 8) + ", " +
                       Counted(result.span.size(), "byte", "bytes") + " (" + SpanText(result.span) + ")";
    if (result.fill_bytes > 0) text += ", " + Grouped(result.fill_bytes) + " of them fill " + HexDigits(options.fill, 2);
    return text;
  }
  const std::string kind = options.format == ImageFormat::kSrec ? std::string("S") + result.data_type : "Intel HEX";
  std::string text = out + ": " + Counted(result.records, kind + " record", kind + " records");
  if (result.image_bytes == 0) return text + ", the image has no byte there";
  text += " of up to " + std::to_string(result.record_size) + " bytes, " +
          Counted(result.image_bytes, "byte", "bytes") + " in " + SpanText(result.span);
  if (result.entry_address) text += ", entry address " + HexDigits(*result.entry_address, 8);
  return text;
}

void WriteJson(const Invocation& run, const ExportResult& result, const ExportOptions& options,
               const std::vector<std::string>& warnings) {
  JsonWriter json;
  const bool bytes = !result.span.empty();
  json.BeginObject(JsonWriter::Layout::kBlock)
      .Key("written").Bool(result.written)
      .Key("output").String(options.output_path)
      .Key("format").String(NameOf(options.format))
      .Key("first").StringOrNull(result.written && bytes, HexDigits(result.span.first, 8))
      .Key("last").StringOrNull(result.written && bytes, bytes ? HexDigits(result.span.last(), 8) : "")
      .Key("image_bytes").Number(result.image_bytes)
      .Key("fill_bytes").Number(result.fill_bytes)
      .Key("records").Number(result.records)
      .Key("record_type").StringOrNull(result.written && options.format == ImageFormat::kSrec,
                                       std::string("S") + result.data_type)
      .Key("record_size").NumberOrNull(result.written && options.format != ImageFormat::kBinary, result.record_size)
      .Key("entry_address").StringOrNull(result.entry_address.has_value(), HexDigits(result.entry_address.value_or(0), 8))
      .Key("header").StringOrNull(!options.header_path.empty(), options.header_path)
      .Key("warnings").BeginArray();
  for (const std::string& warning : warnings) json.String(warning);
  json.EndArray().Key("text").StringOrNull(result.written, result.written ? SummaryText(result, options) : "");
  if (!result.written) WriteStrictStop(json, run);
  Write(stdout, json.EndObject().Take());
}

int ExportImage(const Invocation& run, ProgressBar& bar) {
  const ExportOptions options = ExportOptionsOf(run);
  const ExportResult result = ExportFlashFile(run.file(), bar.sink(), options);
  bar.Erase();
  const std::vector<std::string> warnings = Warnings(result.summary);
  if (run.Has("--json")) WriteJson(run, result, options, warnings);
  // Standard output may hold the image, and nothing else.
  if (result.written && !run.Has("--quiet") && !run.Has("--json")) Write(stderr, SummaryText(result, options) + "\n");
  return WarningsAndStatus(run, warnings, result.written);
}

}  // namespace

constinit const Command kExportCommand = {
    .name = "export",
    .synopsis = "export FLASHFILE -o OUT [--format srec|ihex|bin] [--range FIRST-LAST]\n"
                "    [--fill BYTE] [--record-size N] [--header FILE] [--strict] [--json]",
    .summary = "the image, address to byte, as S-record, Intel HEX or raw binary",
    .about =
        "usage: vexmora-cli export [--quiet] FLASHFILE -o OUT [--format srec|ihex|bin]\n"
        "                          [--range FIRST-LAST] [--fill BYTE] [--record-size N]\n"
        "                          [--header FILE] [--strict] [--json]\n"
        "\n"
        "Writes the image of FLASHFILE, every byte at its load address as its S1, S2 and S3\n"
        "records write it (a later record winning where two write one address), in a format\n"
        "the general tools read. The group records, the closing checksum record and the\n"
        "header block are not part of it (--header writes the header block to a file).\n"
        "S-record: an S0 record, data records of the narrowest type that holds every\n"
        "address (S1, S2 or S3), a count record where the count fits, and the matching\n"
        "termination record with the file's entry address (0 where it has none). Intel HEX:\n"
        "data records, an extended linear address record wherever the upper 16 bits change,\n"
        "a start linear address record where the file has an entry address, the end-of-file\n"
        "record. Raw binary: the bytes from the range's first address (else the image's\n"
        "lowest) to its last, the gaps filled; more than 256 MiB of fill needs --range.\n"
        "What the split would warn of is said as warnings. Prints what was written on\n"
        "stderr. The output is written aside and put in place once complete.\n",
    .options = kExportOptions,
    .quiet_help = "no progress bar; print nothing on success but warnings",
    .exit_statuses = "0 written; 1 failed, refused or stopped by --strict; 2 a usage error",
    .help_column = 22,
    .file_name = "FLASHFILE",
    .short_read_note = kShortFlashFile,
    .run = ExportImage,
    .check = CheckExport,
};

}  // namespace vexmora::cli
