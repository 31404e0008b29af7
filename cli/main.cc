// vexmora-cli: the conversion jobs for scripts and build pipelines.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/assemble.h"
#include "conversion/file_io.h"
#include "conversion/list_file.h"
#include "conversion/split.h"
#include "progress_bar.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: vexmora-cli [--quiet] COMMAND [OPTIONS] FILE\n"
    "\n"
    "commands:\n"
    "  split FLASHFILE [-o DIR]      write the header part, one .bin per record group and\n"
    "                                the .lst list into \"Extracted Bin\" beside FLASHFILE\n"
    "  assemble LISTFILE [-o FILE]   rebuild the flash file from a list and its parts\n"
    "\n"
    "options:\n"
    "  -q, --quiet     no progress bar; print nothing on success\n"
    "  -h, --help      show this help, or a command's help after the command\n"
    "  --version       show the program title and version\n"
    "\n"
    "Exit status: 0 success, 1 a failed job or a rejected file, 2 a usage error.\n";

constexpr const char* kSplitHelp =
    "usage: vexmora-cli split [--quiet] FLASHFILE [-o DIR]\n"
    "\n"
    "Splits FLASHFILE (NAME.shx) into the header part NAME0.bin, one raw part per record\n"
    "group (NAME1.bin, NAME2.bin, ...) and the list NAME.lst with each part's load address,\n"
    "written into the folder \"Extracted Bin\" beside FLASHFILE. Prints each part written\n"
    "with its load address and size, then the list.\n"
    "\n"
    "options:\n"
    "  -o, --output DIR   write the parts and the list into DIR instead (created if missing)\n"
    "  -q, --quiet        no progress bar; print nothing on success\n"
    "  -h, --help         show this help\n";

constexpr const char* kAssembleHelp =
    "usage: vexmora-cli assemble [--quiet] LISTFILE [-o FILE]\n"
    "\n"
    "Rebuilds a flash file from LISTFILE (NAME.lst, as split writes it) and the parts\n"
    "beside it, as NAME.shx beside the list. The file is written under a temporary name\n"
    "and renamed once complete, so a failure leaves an earlier file as it was. Prints\n"
    "the path of the flash file written.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE  write the flash file to FILE instead\n"
    "  -q, --quiet        no progress bar; print nothing on success\n"
    "  -h, --help         show this help\n";

struct CommandInfo {
  std::string_view name;
  std::string_view file_name;  // what the one argument is called in messages
  const char* help;
  bool takes_output;
  bool takes_json;
};

constexpr CommandInfo kCommands[] = {
    {"split", "FLASHFILE", kSplitHelp, true, false},
    {"assemble", "LISTFILE", kAssembleHelp, true, false},
};

const CommandInfo* FindCommand(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

struct Invocation {
  const CommandInfo* command = nullptr;
  std::string file;
  std::optional<std::string> output;
  bool json = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// A usage error: the one line that names what was wrong and where help is.
struct UsageError {
  std::string text;
};

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

Invocation Parse(int argc, char** argv) {
  Invocation run;
  std::vector<std::string_view> positional;
  bool options_done = false;
  const auto fail = [&](const std::string& what) {
    if (!run.command) throw UsageError{what + " (see 'vexmora-cli --help')"};
    const std::string name(run.command->name);
    throw UsageError{name + ": " + what + " (see 'vexmora-cli " + name + " --help')"};
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool is_option = !options_done && arg.size() > 1 && arg[0] == '-';
    if (!is_option) {
      if (!run.command) {
        run.command = FindCommand(arg);
        if (!run.command) fail("unknown command " + Quoted(arg));
      } else {
        positional.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      run.help = true;
    } else if (arg == "--quiet" || arg == "-q") {
      run.quiet = true;
    } else if (arg == "--version" && !run.command) {
      run.version = true;
    } else if (arg == "--json" && run.command && run.command->takes_json) {
      run.json = true;
    } else if ((arg == "-o" || arg == "--output" || arg.starts_with("--output=")) && run.command &&
               run.command->takes_output) {
      if (run.output) fail("option " + Quoted(arg) + " given twice");
      if (arg.starts_with("--output=")) {
        run.output = std::string(arg.substr(9));
      } else if (i + 1 < argc) {
        run.output = argv[++i];
      } else {
        fail("option " + Quoted(arg) + " needs an argument");
      }
      if (run.output->empty()) fail("option " + Quoted(arg) + " needs an argument");
    } else {
      fail("unknown option " + Quoted(arg));
    }
  }
  if (run.help || run.version) return run;
  if (!run.command) fail("missing command");
  if (positional.empty()) fail("missing " + std::string(run.command->file_name));
  if (positional.size() > 1) fail("unexpected argument " + Quoted(positional[1]));
  run.file = positional[0];
  return run;
}

int Failure(const std::string& path, const std::string& message) {
  std::fprintf(stderr, "vexmora-cli: %s: %s\n", path.c_str(), message.c_str());
  return kExitFailure;
}

int Split(const Invocation& run, vexmora::cli::ProgressBar& bar) {
  vexmora::SplitOptions options;
  if (run.output) options.output_folder = *run.output;
  const vexmora::SplitResult result =
      vexmora::ExtractBinFiles(run.file, bar.sink(), nullptr, options);
  bar.Erase();
  if (run.quiet) return 0;
  for (const auto& part : result.parts) {
    const char* address = &part == &result.parts.front() ? "header"
                          : part.address.empty()          ? "-"
                                                          : part.address.c_str();
    std::printf("%s\t%s\t%llu\n", part.path.c_str(), address,
                static_cast<unsigned long long>(part.size));
  }
  std::printf("%s\tlist\n", result.list_path.c_str());
  return 0;
}

int Assemble(const Invocation& run, vexmora::cli::ProgressBar& bar) {
  vexmora::AssembleOptions options;
  if (run.output) options.output_path = *run.output;
  std::string rejected;
  const vexmora::MessageSink message = [&](const std::string& text) {
    if (text != vexmora::kCompleted) rejected = text;
  };
  const vexmora::AssembleResult result =
      vexmora::CreateShxFile(run.file, bar.sink(), message, options);
  bar.Erase();
  if (!result.written) return Failure(run.file, rejected);
  if (!run.quiet) std::printf("%s\n", result.output_path.c_str());
  return 0;
}

int RunCommand(const Invocation& run, vexmora::cli::ProgressBar& bar) {
  const std::string_view name = run.command->name;
  if (name == "split") return Split(run, bar);
  return Assemble(run, bar);
}

}  // namespace

int main(int argc, char** argv) {
  Invocation run;
  try {
    run = Parse(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "vexmora-cli: %s\n", error.text.c_str());
    return kExitUsage;
  }
  if (run.help) {
    std::fputs(run.command ? run.command->help : kUsage, stdout);
    return 0;
  }
  if (run.version) {
    std::printf("%.*s %.*s\n", static_cast<int>(vexmora::kProgramTitle.size()),
                vexmora::kProgramTitle.data(), static_cast<int>(vexmora::kProgramVersion.size()),
                vexmora::kProgramVersion.data());
    return 0;
  }

  try {
    vexmora::cli::ProgressBar bar(!run.quiet && ::isatty(STDERR_FILENO) == 1);
    return RunCommand(run, bar);
  } catch (const vexmora::FileError& error) {
    return Failure(error.path().empty() ? run.file : error.path(), error.what());
  }
}
