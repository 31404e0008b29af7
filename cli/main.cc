// vexmora-cli: the split and assemble jobs for scripts and build pipelines.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/assemble.h"
#include "conversion/file_io.h"
#include "conversion/split.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: vexmora-cli [--quiet] COMMAND ARGS\n"
    "\n"
    "commands:\n"
    "  split FLASHFILE     write the header part, one .bin per record group and the .lst list\n"
    "                      into \"Extracted Bin\" beside FLASHFILE\n"
    "  assemble LISTFILE   rebuild the flash file from a list and its parts, beside the list\n"
    "\n"
    "options:\n"
    "  --quiet             print nothing on success\n"
    "  --help              show this help\n";

int UsageError(const std::string& what) {
  std::fprintf(stderr, "vexmora-cli: %s\ntry 'vexmora-cli --help'\n", what.c_str());
  return kExitUsage;
}

int Failure(const std::string& path, const std::string& message) {
  std::fprintf(stderr, "vexmora-cli: %s: %s\n", path.c_str(), message.c_str());
  return kExitFailure;
}

int Split(const std::string& path, bool quiet) {
  const vexmora::SplitResult result = vexmora::ExtractBinFiles(path, nullptr, nullptr);
  if (quiet) return 0;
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

int Assemble(const std::string& path, bool quiet) {
  std::string rejected;
  const vexmora::MessageSink message = [&](const std::string& text) {
    if (text != vexmora::kCompleted) rejected = text;
  };
  const vexmora::AssembleResult result = vexmora::CreateShxFile(path, nullptr, message);
  if (!result.written) return Failure(path, rejected);
  if (!quiet) std::printf("%s\n", result.output_path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else {
      args.emplace_back(arg);
    }
  }
  if (args.empty()) return UsageError("missing command");
  const std::string& command = args[0];
  if (command != "split" && command != "assemble") {
    return UsageError("unknown command '" + command + "'");
  }
  if (args.size() < 2) return UsageError(command + ": missing file argument");
  if (args.size() > 2) return UsageError(command + ": unexpected argument '" + args[2] + "'");

  const std::string& path = args[1];
  try {
    return command == "split" ? Split(path, quiet) : Assemble(path, quiet);
  } catch (const vexmora::FileError& error) {
    return Failure(error.path().empty() ? path : error.path(), error.what());
  }
}
