// split: a flash file into the header part, one raw part per record group and the list.
#include "command.h"
#include "console.h"
#include "conversion/format/part_names.h"
#include "conversion/io/paths.h"
#include "conversion/jobs/failure_text.h"
#include "conversion/jobs/split.h"
#include "json.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

constexpr Option kSplitOptions[] = {
    {.name = "--output",
     .letter = 'o',
     .value = OptionValue::kText,
     .value_name = "DIR",
     .help = "write the parts and the list into DIR instead (made if missing)"},
    kStrictOption,
    kJsonOption,
};

// The parts written, one line each: path, load address ("header" for part 0, "-" for a
// part without data) and size, plain, for scripts; then the list.
std::string PartListing(const SplitResult& result) {
  // Tabs part the fields because paths may hold spaces, as the default folder "Extracted Bin"
  // does.
  std::string text;
  for (const SplitPart& part : result.parts) {
    // The header part is known by its place, not its content: the element's own address is
    // compared with the first one's, so the loop has to bind by reference and the header must stay
    // first.
    const std::string address = &part == &result.parts.front() ? "header"
                                : part.address.empty()         ? "-"
                                                               : part.address;
    text += part.path + "\t" + address + "\t" + std::to_string(part.size) + "\n";
  }
  // The list's line has two fields where a part's has three, which lets a script tell them apart.
  return text + result.list_path + "\tlist\n";
}

// The listing's content: each part with its number, path, load address (null for the header
// part and a part without data) and size; the list; the warnings.
void WriteSplitJson(const Invocation& run, const SplitResult& result) {
  using Layout = JsonWriter::Layout;
  JsonWriter json;
  json.BeginObject(Layout::kBlock).Key("written").Bool(result.written).Key("parts").BeginArray(Layout::kBlock);
  for (std::size_t number = 0; result.written && number < result.parts.size(); ++number) {
    const SplitPart& part = result.parts[number];
    json.BeginObject()
        .Key("number").Number(number)
        .Key("path").String(part.path)
        .Key("address").StringOrNull(number > 0 && !part.address.empty(), part.address)
        .Key("size").Number(part.size)
        .EndObject();
  }
  json.EndArray().Key("list").StringOrNull(result.written, result.list_path).Key("warnings").BeginArray(Layout::kBlock);
  for (const std::string& warning : Warnings(result.summary)) json.String(warning);
  json.EndArray();
  if (!result.written) WriteStrictStop(json, run);
  Write(stdout, json.EndObject().Take());
}

int Split(const Invocation& run, ProgressBar& bar) {
  SplitOptions options;
  // Named here, so that a folder that cannot be created says why.
  const std::optional<std::string> output = run.Value("--output");
  options.output_folder = output ? *output : FolderBeside(run.file(), kSplitFolder);
  options.strict = run.Has("--strict");
  options.waiting = Waiting;
  const SplitResult result = ExtractBinFiles(run.file(), bar.sink(), nullptr, options);
  bar.Erase();
  if (run.Has("--json")) {
    WriteSplitJson(run, result);
  } else if (result.written && !run.Has("--quiet")) {
    Write(stdout, PartListing(result));
  }
  return WarningsAndStatus(run, Warnings(result.summary), result.written);
}

}  // namespace

constinit const Command kSplitCommand = {
    .name = "split",
    .synopsis = "split FLASHFILE [-o DIR] [--strict] [--json]",
    .summary = "write the header part, one .bin per record group and\n"
               "the .lst list into \"Extracted Bin\" beside FLASHFILE",
    .about =
        "usage: vexmora-cli split [--quiet] FLASHFILE [-o DIR] [--strict] [--json]\n"
        "\n"
        "Splits FLASHFILE (NAME.shx) into the header part NAME0.bin, one raw part per record\n"
        "group (NAME1.bin, NAME2.bin, ...) and the list NAME.lst with each part's load address,\n"
        "written into the folder \"Extracted Bin\" beside FLASHFILE. Prints each part written\n"
        "with its load address and size, then the list. What the parts leave out or cannot\n"
        "place as the flash file meant (S1 and S2 data, lines that are not records, records\n"
        "of an odd length, parts that are not contiguous, parts that write the same addresses,\n"
        "a missing or wrong checksum record) is said in one warning line each on stderr.\n"
        "Refuses, writing nothing, to overwrite a part file that another list in the folder\n"
        "names.\n",
    .options = kSplitOptions,
    .quiet_help = "no progress bar; print nothing on success but warnings",
    .exit_statuses = "0 written; 1 failed, refused or stopped by --strict; 2 a usage error",
    .help_column = 21,
    .file_name = "FLASHFILE",
    .short_read_note = kShortFlashFile,
    .run = Split,
};

}  // namespace vexmora::cli
