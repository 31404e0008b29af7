// assemble: a list and the parts beside it back into a flash file.
#include "command.h"
#include "console.h"
#include "conversion/format/list_file.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/jobs/assemble.h"
#include "conversion/jobs/failure_text.h"
#include "json.h"
#include "options.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

// The help lists these in this order.
constexpr Option kAssembleOptions[] = {
    {.name = "--output",
     .letter = 'o',
     .value = OptionValue::kText,
     .value_name = "FILE",
     .help = "write the flash file to FILE instead; - (or /dev/stdout) is standard output,\n"
             "where a failure midway cannot take back what was written"},
    kStrictOption,
    kJsonOption,
};

// Runs as the row's check, before the runner, so a refused pair of options writes no file. It
// throws through Fail rather than returning a status.
void CheckAssemble(const Invocation& run) {
  const std::optional<std::string> output = run.Value("--output");
  // Either option alone is fine. Together, the flash file's bytes and the JSON document would mix
  // in one stream, so the clash is refused for whatever spelling IsStandardOutput accepts, and the
  // message repeats the value as typed.
  if (output && run.Has("--json") && IsStandardOutput(*output)) {
    Fail(run.command, "'--json' and '-o " + *output + "' would both write to standard output");
  }
}

// The flash file written, its size, and the parts it was made of as split's JSON gives
// them (the header part first, number 0); null and none where nothing was written.
void WriteAssembleJson(const Invocation& run, const AssembleResult& result, const std::vector<std::string>& warnings) {
  using Layout = JsonWriter::Layout;
  JsonWriter json;
  json.BeginObject(Layout::kBlock)
      .Key("written").Bool(result.written)
      .Key("output").String(result.output_path)
      .Key("size").NumberOrNull(result.written, result.size)
      .Key("parts").BeginArray(Layout::kBlock);
  // Each part is one object, in the order the result holds them. A part without an address gets
  // null, and ParseListedAddress is not called on its empty text.
  for (const AssembledPart& part : result.parts) {
    // An empty number marks the header part and becomes 0. Where the optional holds no value the
    // JSON gets null, which keeps such a part apart from the header.
    const std::optional<std::uint32_t> number = part.number.empty() ? 0 : PartNumberValue(part.number);
    json.BeginObject()
        .Key("number").NumberOrNull(number.has_value(), number.value_or(0))
        .Key("path").String(part.path)
        // Read as the assemble read it: a part with data has an address that is a number.
        .Key("address").StringOrNull(!part.address.empty(), part.address.empty() ? "" : HexDigits(ParseListedAddress(part.address), 8))
        .Key("size").Number(part.size)
        .EndObject();
  }
  json.EndArray().Key("warnings").BeginArray(Layout::kBlock);
  for (const std::string& warning : warnings) json.String(warning);
  json.EndArray();
  // The outer object is still open here, so what a strict stop adds lands after the warnings and
  // before EndObject closes the document.
  if (!result.written) WriteStrictStop(json, run);
  Write(stdout, json.EndObject().Take());
}

// Runs CreateShxFile with the options given and tells three outcomes apart: a rejection reported
// through the message sink, a file written, and nothing written though no rejection came. The last
// two share the output path below, with result.written telling them apart.
int Assemble(const Invocation& run, ProgressBar& bar) {
  AssembleOptions options;
  // Without --output the path keeps its default, and the job names the file after the list.
  if (const auto output = run.Value("--output")) options.output_path = *output;
  options.strict = run.Has("--strict");
  options.waiting = Waiting;
  std::string rejected;
  // The job reports success and rejection through the same sink. Only a text other than kCompleted
  // counts as a rejection, and a later one would replace an earlier one.
  const MessageSink message = [&](const std::string& text) {
    if (text != kCompleted) rejected = text;
  };
  const AssembleResult result = CreateShxFile(run.file(), bar.sink(), message, options);
  // The bar is cleared before anything else is printed, so that no message or path lands on its
  // line.
  bar.Erase();
  // This must come before the result is used: a rejected list has no outcome to print, in JSON or
  // otherwise. The note that the file is not a list is added for kWrongFile alone.
  if (!rejected.empty()) {
    return Failure(run, run.file(), rejected == kWrongFile ? rejected + std::string(kNotAListNote) : rejected,
                   FailureKind::kFile);
  }
  const std::vector<std::string> warnings = Warnings(result);
  // JSON is printed even with --quiet and even when nothing was written, since the document itself
  // says so. The plain path is printed only for a file that was written.
  if (run.Has("--json")) {
    WriteAssembleJson(run, result, warnings);
  } else if (result.written && !run.Has("--quiet") && !IsStandardOutput(result.output_path)) {
    // On standard output the flash file is all there is.
    Write(stdout, result.output_path + "\n");
  }
  return WarningsAndStatus(run, warnings, result.written);
}

}  // namespace

// The extern declaration in command.h gives this const object external linkage; without it the
// name would be local to this file and the command table could not refer to it. The files count
// stays at its default of 1, which is what lets Assemble call run.file().
constinit const Command kAssembleCommand = {
    .name = "assemble",
    .synopsis = "assemble LISTFILE [-o FILE] [--strict] [--json]",
    .summary = "rebuild the flash file from a list and its parts",
    .about =
        "usage: vexmora-cli assemble [--quiet] LISTFILE [-o FILE] [--strict] [--json]\n"
        "\n"
        "Rebuilds a flash file from LISTFILE (NAME.lst, as split writes it) and the parts\n"
        "beside it, as NAME.shx beside the list. The file is written aside and put in place\n"
        "once complete, so a failure or an interrupted run leaves an earlier file as it was;\n"
        "a file replaced keeps its permissions, and a symbolic link stays, its target\n"
        "replaced. Warns when a part's data would run past FFFFFFFF, and when parts would\n"
        "write the same addresses (the later one in the list is what the flash keeps).\n"
        "Prints the path of the flash file written, but for -o -, where standard output\n"
        "holds the file alone.\n",
    .options = kAssembleOptions,
    .quiet_help = "no progress bar; print nothing on success but warnings",
    .exit_statuses = "0 written; 1 failed, refused or stopped by --strict; 2 a usage error",
    .help_column = 21,
    .file_name = "LISTFILE",
    .run = Assemble,
    .check = CheckAssemble,
};

}  // namespace vexmora::cli
