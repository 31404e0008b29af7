// vexmora-cli: the conversion jobs for scripts and build pipelines. A command is one
// file and one row of the table below; here they are only wired together.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "console.h"
#include "conversion/file_io.h"
#include "conversion/paths.h"
#include "conversion/version.h"
#include "conversion/wording.h"
#include "help.h"
#include "options.h"
#include "progress_bar.h"
#include "report.h"

namespace {

using namespace vexmora::cli;

// In the order the overview lists them.
constexpr const Command* kCommands[] = {
    &kSplitCommand, &kAssembleCommand, &kInfoCommand, &kVerifyCommand, &kDiffCommand, &kPatchCommand,
};

// What the system's few words leave out: the folder that is not there, or that the file
// named is a folder.
std::string Hint(std::string_view message, const std::string& path) {
  if (message == vexmora::kInvalidFilename) {
    std::string folder(vexmora::FolderPrefix(path));
    while (folder.size() > 1 && vexmora::IsSeparator(folder.back())) folder.pop_back();
    if (!folder.empty() && !vexmora::IsFolder(folder)) return " (there is no folder " + vexmora::Quoted(folder) + ")";
  } else if (message == vexmora::kWrongFile) {
    return std::string(kNotAListNote);
  } else if (message == vexmora::kAccessDenied && vexmora::IsFolder(path)) {
    return " (" + vexmora::Quoted(path) + " is a folder)";
  }
  return {};
}

int Main(const std::vector<std::string>& args) {
  Invocation run;
  try {
    run = Parse(args, kCommands);
    if (run.command && run.command->check && !run.Has("--help") && !run.Has("--version")) run.command->check(run);
  } catch (const UsageError& error) {
    Write(stderr, "vexmora-cli: " + error.text + "\n");
    return kExitUsage;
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
    const std::string path = error.path().empty() ? run.file() : error.path();
    std::string message = error.what();
    if (message == vexmora::kReadBeyondEnd && path == run.file()) {
      message += run.command->short_read_note;
    }
    message += Hint(message, path);
    return Failure(path, message);
  } catch (const std::exception& error) {
    return Failure(run.file(), error.what());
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
