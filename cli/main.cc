// vexmora-cli: the conversion jobs for scripts and build pipelines. A command is one
// file and one row of the table below; here they are only wired together.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "console.h"
#include "conversion/base/wording.h"
#include "conversion/io/file_io.h"
#include "conversion/version.h"
#include "help.h"
#include "options.h"
#include "progress_bar.h"
#include "report.h"
#include "wildcards.h"

namespace {

using namespace vexmora::cli;

// In the order the overview lists them.
constexpr const Command* kCommands[] = {
    &kSplitCommand, &kAssembleCommand, &kInfoCommand, &kVerifyCommand, &kDiffCommand, &kPatchCommand, &kExportCommand, &kImportCommand, &kSumCommand,
};

int Main(const std::vector<std::string>& args) {
  Invocation run;
  try {
    run = Parse(args, kCommands);
    if (run.command && run.command->check && !run.Has("--help") && !run.Has("--version")) run.command->check(run);
  } catch (const UsageError& error) {
    return Failure(AsksForJson(args, kCommands), {{}, error.text, FailureKind::kUsage});
  } catch (const NoMatch& error) {
    return Failure(AsksForJson(args, kCommands), {error.pattern, error.message, FailureKind::kNoMatch});
  }
  if (run.Has("--help")) {
    Write(stdout, run.command ? CommandHelp(*run.command) : OverviewHelp(kCommands));
    return 0;
  }
  if (run.Has("--version")) {
    Write(stdout, std::string(vexmora::kProgramTitle) + " " +
                      std::string(vexmora::kProgramVersion) + "\n");
    return 0;
  }

  try {
    // An interrupted job leaves no temporary, and no half-drawn bar.
    vexmora::RemoveTemporariesOnInterrupt(&ProgressBar::EraseOnInterrupt);
    ProgressBar bar(!run.Has("--quiet") && IsTerminal(stderr));
    return run.command->run(run, bar);
  } catch (const vexmora::FileError& error) {
    return JobFailure(error, run);
  } catch (const std::exception& error) {
    return Failure(run, run.file(), error.what(), FailureKind::kInternal);
  }
}

}  // namespace

int main(int argc, char** argv) {
  PrepareStreams();
  const std::vector<std::string> args = Arguments(argc, argv);
  if (HoldsConsoleForHelp(args.size(), ConsoleProcessCount())) {
    Write(stdout, OverviewHelp(kCommands));
    WaitForEnter("\nPress Enter to close this window.");
    return 0;
  }
  const int code = Main(args);
  // Output lost to a full disk or a closed pipe must not pass for success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Write(stderr, "vexmora-cli: standard output: " + OutputFailure() + "\n");
    return code == 0 ? kExitFailure : code;
  }
  return code;
}
