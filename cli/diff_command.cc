// diff: what changed between two flash files, address by address, by the parts whose
// addresses meet, in text or JSON.
#include <exception>
#include <string>

#include "command.h"
#include "conversion/base/error.h"
#include "conversion/jobs/diff.h"
#include "conversion/jobs/failure_text.h"
#include "diff_render.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

// The 20 in the help is only text: without --max the limit is whatever DiffOptions starts with, so
// the two must be changed together.
constexpr Option kDiffOptions[] = {
    kJsonOption,
    {.name = "--max",
     .value = OptionValue::kCount,
     .value_name = "N",
     .help = "list at most N ranges per pair of parts, then a count of the rest (default 20)"},
};

// For the exit status alone.
class DiffNothing : public DiffSink {
 public:
  // Findings are dropped because the summary that DiffFlashFiles returns is enough to choose
  // between 0 and 1.
  void Header(const HeaderDiff&) override {}
  void Part(const PartDiff&) override {}
};

// As cmp: a file that cannot be read ends a diff with the status of a usage error.
constexpr int kExitDiffTrouble = kExitUsage;

// Exit 0 the same, 1 different, 2 when either file cannot be read.
int Diff(const Invocation& run, ProgressBar& bar) {
  // With --quiet the diff runs with no bar, no output and no failure message. Otherwise a renderer
  // prints the findings as they arrive and finishes with the summary.
  const bool quiet = run.Has("--quiet");
  DiffOptions options;
  if (const auto max = run.Count("--max")) options.listed_ranges = *max;
  // One difference already settles the exit status, so a quiet run need not read on. A run that
  // prints needs the full counts and goes to the end.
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
    // Both renderers exist but only one is passed on. The cast gives the two branches a common
    // type, so the reference binds to the chosen object itself and not to a copy.
    DiffRenderer& renderer = run.Has("--json") ? static_cast<DiffRenderer&>(json) : text;
    const DiffSummary summary = DiffFlashFiles(a, b, renderer, bar.sink(), options);
    // End needs the finished summary, so it can only follow the whole comparison. For JSON it also
    // closes the object and the array that Header opened.
    renderer.End(summary);
    return summary.same() ? 0 : kExitFailure;
  } catch (const FileError& error) {
    // The bar goes first, or the message would land on its line. The status is fixed here and not
    // taken from JobFailure, because 1 would tell a script that the files were read and differ.
    bar.Erase();
    if (!quiet) JobFailure(error, run);
    return kExitDiffTrouble;
  } catch (const std::exception& error) {
    // Handlers are tried in order, so this general one must stay below the one for FileError. What
    // arrives here is reported as an internal failure, against the first file for want of a path
    // in the exception.
    bar.Erase();
    if (!quiet) Failure(run, a, error.what(), FailureKind::kInternal);
    return kExitDiffTrouble;
  }
}

}  // namespace

// The count of 2 files is what lets Diff index run.files[0] and run.files[1] without a check of
// its own.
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
    .exit_statuses = "0 the same; 1 they differ; 2 a usage error or a file that cannot be read",
    .help_column = 16,
    .file_name = "FLASHFILE",
    .files = 2,
    .short_read_note = kShortFlashFile,
    .run = Diff,
};

}  // namespace vexmora::cli
