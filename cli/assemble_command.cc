// assemble: a list and the parts beside it back into a flash file.
#include "command.h"
#include "console.h"
#include "conversion/io/file_io.h"
#include "conversion/jobs/assemble.h"
#include "conversion/jobs/failure_text.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

constexpr Option kAssembleOptions[] = {
    {.name = "--output",
     .letter = 'o',
     .value = OptionValue::kText,
     .value_name = "FILE",
     .help = "write the flash file to FILE instead; - (or /dev/stdout) is standard output,\n"
             "where a failure midway cannot take back what was written"},
    kStrictOption,
};

int Assemble(const Invocation& run, ProgressBar& bar) {
  AssembleOptions options;
  if (const auto output = run.Value("--output")) options.output_path = *output;
  options.strict = run.Has("--strict");
  options.waiting = Waiting;
  std::string rejected;
  const MessageSink message = [&](const std::string& text) {
    if (text != kCompleted) rejected = text;
  };
  const AssembleResult result = CreateShxFile(run.file(), bar.sink(), message, options);
  bar.Erase();
  if (!rejected.empty()) {
    return Failure(run.file(), rejected == kWrongFile ? rejected + std::string(kNotAListNote) : rejected);
  }
  // On standard output the flash file is all there is.
  if (result.written && !run.Has("--quiet") && !IsStandardOutput(result.output_path)) {
    Write(stdout, result.output_path + "\n");
  }
  return WarningsAndStatus(run, Warnings(result), result.written);
}

}  // namespace

constinit const Command kAssembleCommand = {
    .name = "assemble",
    .synopsis = "assemble LISTFILE [-o FILE] [--strict]",
    .summary = "rebuild the flash file from a list and its parts",
    .about =
        "usage: vexmora-cli assemble [--quiet] LISTFILE [-o FILE] [--strict]\n"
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
};

}  // namespace vexmora::cli
