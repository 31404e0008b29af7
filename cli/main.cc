// vexmora-cli: the conversion jobs for scripts and build pipelines.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/assemble.h"
#include "conversion/file_io.h"
#include "conversion/audit.h"
#include "conversion/list_file.h"
#include "conversion/split.h"
#include "console.h"
#include "progress_bar.h"

namespace {

using vexmora::cli::Print;
using vexmora::cli::Write;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: vexmora-cli [--quiet] COMMAND [OPTIONS] FILE\n"
    "\n"
    "commands:\n"
    "  split FLASHFILE [-o DIR] [--strict]\n"
    "                                write the header part, one .bin per record group and\n"
    "                                the .lst list into \"Extracted Bin\" beside FLASHFILE\n"
    "  assemble LISTFILE [-o FILE] [--strict]\n"
    "                                rebuild the flash file from a list and its parts\n"
    "  info FLASHFILE [--json]       show the header size, the parts and the checksum record\n"
    "  verify FLASHFILE              check every record and the closing 16-bit sum\n"
    "\n"
    "options:\n"
    "  -q, --quiet     no progress bar; print nothing on success but warnings\n"
    "  -h, --help      show this help, or a command's help after the command\n"
    "  --version       show the program title and version\n"
    "\n"
    "Exit status: 0 success, 1 a failed job or a rejected file, 2 a usage error.\n";

constexpr const char* kSplitHelp =
    "usage: vexmora-cli split [--quiet] FLASHFILE [-o DIR] [--strict]\n"
    "\n"
    "Splits FLASHFILE (NAME.shx) into the header part NAME0.bin, one raw part per record\n"
    "group (NAME1.bin, NAME2.bin, ...) and the list NAME.lst with each part's load address,\n"
    "written into the folder \"Extracted Bin\" beside FLASHFILE. Prints each part written\n"
    "with its load address and size, then the list. What the parts leave out or cannot\n"
    "place as the flash file meant (S1 and S2 data, lines that are not records, records\n"
    "of an odd length, parts that are not contiguous, a missing or wrong checksum record)\n"
    "is said in one warning line each on stderr. Refuses, writing nothing, to overwrite a\n"
    "part file that another list in the folder names.\n"
    "\n"
    "options:\n"
    "  -o, --output DIR   write the parts and the list into DIR instead (made if missing)\n"
    "  --strict           fail on any warning, before anything is written\n"
    "  -q, --quiet        no progress bar; print nothing on success but warnings\n"
    "  -h, --help         show this help\n";

constexpr const char* kAssembleHelp =
    "usage: vexmora-cli assemble [--quiet] LISTFILE [-o FILE] [--strict]\n"
    "\n"
    "Rebuilds a flash file from LISTFILE (NAME.lst, as split writes it) and the parts\n"
    "beside it, as NAME.shx beside the list. The file is written aside and put in place\n"
    "once complete, so a failure or an interrupted run leaves an earlier file as it was;\n"
    "a file replaced keeps its permissions, and a symbolic link stays, its target\n"
    "replaced. Warns when a part's data would run past FFFFFFFF. Prints the path of the\n"
    "flash file written.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE  write the flash file to FILE instead\n"
    "  --strict           fail on any warning, before anything is written\n"
    "  -q, --quiet        no progress bar; print nothing on success but warnings\n"
    "  -h, --help         show this help\n";

constexpr const char* kInfoHelp =
    "usage: vexmora-cli info [--quiet] FLASHFILE [--json]\n"
    "\n"
    "Reads FLASHFILE as split reads it and writes nothing. Prints the header size; for\n"
    "each part its number, first load address, the address after its last byte (when\n"
    "its records are contiguous), its data bytes and data records, and whether its\n"
    "records are contiguous; the number of other lines; whether the closing checksum\n"
    "record is present and matches the 16-bit sum of the bytes before it; and the\n"
    "warnings split would give. Records are not checked: see verify.\n"
    "\n"
    "options:\n"
    "  --json        print the same as one JSON document\n"
    "  -q, --quiet   no progress bar\n"
    "  -h, --help    show this help\n";

constexpr const char* kVerifyHelp =
    "usage: vexmora-cli verify [--quiet] FLASHFILE\n"
    "\n"
    "Checks every record of the record text: a known type, hex digits only, an even\n"
    "length, the count field equal to the bytes that follow it, the record checksum;\n"
    "then that the last record is the checksum record and that its sum equals the\n"
    "16-bit sum of all bytes before it. Prints OK and exits 0 when all holds; otherwise\n"
    "prints one line per problem on stderr (LINE: what is wrong, expected X, found Y;\n"
    "LINE counted from the first line after the header), at most 20, and exits 1.\n"
    "\n"
    "options:\n"
    "  -q, --quiet   no progress bar; print nothing on success\n"
    "  -h, --help    show this help\n";

struct CommandInfo {
  std::string_view name;
  std::string_view file_name;  // what the one argument is called in messages
  const char* help;
  bool takes_output;
  bool takes_json;
  bool takes_strict;
};

constexpr CommandInfo kCommands[] = {
    {"split", "FLASHFILE", kSplitHelp, true, false, true},
    {"assemble", "LISTFILE", kAssembleHelp, true, false, true},
    {"info", "FLASHFILE", kInfoHelp, false, true, false},
    {"verify", "FLASHFILE", kVerifyHelp, false, false, false},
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
  bool strict = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// A usage error: the one line that names what was wrong and where help is.
struct UsageError {
  std::string text;
};

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

Invocation Parse(const std::vector<std::string>& args) {
  Invocation run;
  std::vector<std::string_view> positional;
  bool options_done = false;
  const auto fail = [&](const std::string& what) {
    if (!run.command) throw UsageError{what + " (see 'vexmora-cli --help')"};
    const std::string name(run.command->name);
    throw UsageError{name + ": " + what + " (see 'vexmora-cli " + name + " --help')"};
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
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
    } else if (arg == "--strict" && run.command && run.command->takes_strict) {
      run.strict = true;
    } else if ((arg == "-o" || arg == "--output" || arg.starts_with("--output=")) && run.command &&
               run.command->takes_output) {
      if (run.output) fail("option " + Quoted(arg) + " given twice");
      if (arg.starts_with("--output=")) {
        run.output = std::string(arg.substr(9));
      } else if (i + 1 < args.size()) {
        run.output = args[++i];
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
  Print(stderr, "vexmora-cli: %s: %s\n", path.c_str(), message.c_str());
  return kExitFailure;
}

void Warn(const std::string& path, const std::vector<std::string>& warnings) {
  for (const auto& warning : warnings) {
    Print(stderr, "vexmora-cli: %s: warning: %s\n", path.c_str(), warning.c_str());
  }
}

constexpr const char* kStrictStop = "stopped by --strict: nothing written";

int Split(const Invocation& run, vexmora::cli::ProgressBar& bar) {
  vexmora::SplitOptions options;
  // Named here, so that a folder that cannot be created says why.
  options.output_folder =
      run.output ? *run.output : vexmora::FolderBeside(run.file, vexmora::kSplitFolder);
  options.strict = run.strict;
  const vexmora::SplitResult result =
      vexmora::ExtractBinFiles(run.file, bar.sink(), nullptr, options);
  bar.Erase();
  const std::vector<std::string> warnings = vexmora::Warnings(result.summary);
  if (!result.written) {
    Warn(run.file, warnings);
    return Failure(run.file, kStrictStop);
  }
  if (!run.quiet) {
    for (const auto& part : result.parts) {
      const char* address = &part == &result.parts.front() ? "header"
                            : part.address.empty()         ? "-"
                                                           : part.address.c_str();
      Print(stdout, "%s\t%s\t%llu\n", part.path.c_str(), address,
            static_cast<unsigned long long>(part.size));
    }
    Print(stdout, "%s\tlist\n", result.list_path.c_str());
  }
  Warn(run.file, warnings);
  return 0;
}

int Assemble(const Invocation& run, vexmora::cli::ProgressBar& bar) {
  vexmora::AssembleOptions options;
  if (run.output) options.output_path = *run.output;
  options.strict = run.strict;
  std::string rejected;
  const vexmora::MessageSink message = [&](const std::string& text) {
    if (text != vexmora::kCompleted) rejected = text;
  };
  const vexmora::AssembleResult result =
      vexmora::CreateShxFile(run.file, bar.sink(), message, options);
  bar.Erase();
  const std::vector<std::string> warnings = vexmora::Warnings(result);
  if (!result.written) {
    if (!rejected.empty()) return Failure(run.file, rejected);
    Warn(run.file, warnings);
    return Failure(run.file, kStrictStop);
  }
  if (!run.quiet) Print(stdout, "%s\n", result.output_path.c_str());
  Warn(run.file, warnings);
  return 0;
}

// Text from a file as a terminal may safely show it.
std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  return shown;
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Bytes of the file, not text: shown as the code points of the same value.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

bool HasEnd(const vexmora::PartSummary& part) {
  return part.contiguous() && part.data_records > 0;
}

void PrintInfoText(const vexmora::FlashSummary& summary) {
  Print(stdout, "header: %llu bytes\n", static_cast<unsigned long long>(summary.header_size));
  Print(stdout, "part  first     end       data bytes  records  contiguous\n");
  for (const auto& part : summary.parts) {
    const std::string first = part.data_records > 0 ? Printable(part.first_address) : "-";
    const std::string end = HasEnd(part) ? Hex(part.end_address, 8) : "-";
    Print(stdout, "%-5u %-9s %-9s %10llu %8llu  %s\n", part.number, first.c_str(), end.c_str(),
                static_cast<unsigned long long>(part.data_bytes),
                static_cast<unsigned long long>(part.data_records),
                part.contiguous() ? "yes" : "no");
  }
  Print(stdout, "other lines: %llu\n", static_cast<unsigned long long>(summary.other_lines));
  const vexmora::ClosingRecord& closing = summary.closing;
  if (!closing.present) {
    Print(stdout, "checksum record: missing\n");
  } else if (!closing.sum_readable) {
    Print(stdout, "checksum record: its sum is not hex\n");
  } else if (closing.matches()) {
    Print(stdout, "checksum record: %s, matches the 16-bit sum\n",
                Hex(closing.recorded_sum, 4).c_str());
  } else {
    Print(stdout, "checksum record: %s, does not match the 16-bit sum %s\n",
                Hex(closing.recorded_sum, 4).c_str(), Hex(closing.sum, 4).c_str());
  }
  for (const auto& warning : vexmora::Warnings(summary)) {
    Print(stdout, "warning: %s\n", warning.c_str());
  }
}

const char* KindName(vexmora::PartBreak::Kind kind) {
  switch (kind) {
    case vexmora::PartBreak::Kind::kGap:
      return "gap";
    case vexmora::PartBreak::Kind::kOverlap:
      return "overlap";
    case vexmora::PartBreak::Kind::kWrap:
      return "wrap";
    case vexmora::PartBreak::Kind::kBadAddress:
      return "bad_address";
  }
  return "";
}

std::string JsonLines(const vexmora::CountedLines& counted, const char* count_name) {
  return std::string("{\"") + count_name + "\": " + std::to_string(counted.lines) +
         ", \"first_line\": " +
         (counted.lines > 0 ? std::to_string(counted.first_line) : std::string("null")) + "}";
}

std::string JsonLeftOut(const vexmora::LeftOutRecords& left_out) {
  return "{\"records\": " + std::to_string(left_out.records) +
         ", \"bytes\": " + std::to_string(left_out.bytes) + "}";
}

void PrintInfoJson(const vexmora::FlashSummary& summary) {
  std::string json =
      "{\n  \"header_size\": " + std::to_string(summary.header_size) + ",\n  \"parts\": [";
  for (const auto& part : summary.parts) {
    json += &part == &summary.parts.front() ? "\n    " : ",\n    ";
    json += "{\"number\": " + std::to_string(part.number);
    json += ", \"first_address\": ";
    json += part.data_records > 0 ? JsonString(part.first_address) : "null";
    json += ", \"end_address\": ";
    json += HasEnd(part) ? JsonString(Hex(part.end_address, 8)) : "null";
    json += ", \"data_bytes\": " + std::to_string(part.data_bytes);
    json += ", \"data_records\": " + std::to_string(part.data_records);
    json += ", \"contiguous\": ";
    json += part.contiguous() ? "true" : "false";
    json += ", \"first_break\": ";
    if (const auto& b = part.first_break) {
      json += "{\"kind\": \"" + std::string(KindName(b->kind)) + "\"";
      json += ", \"line\": " + std::to_string(b->line);
      json += ", \"expected\": ";
      json += b->kind == vexmora::PartBreak::Kind::kBadAddress ? "null"
                                                                : JsonString(Hex(b->expected, 8));
      json += ", \"found\": ";
      json += JsonString(b->kind == vexmora::PartBreak::Kind::kBadAddress ? b->found_text
                                                                         : Hex(b->found, 8));
      json += "}}";
    } else {
      json += "null}";
    }
  }
  json += "\n  ],\n  \"other_lines\": " + std::to_string(summary.other_lines);
  json += ",\n  \"s1_records\": " + JsonLeftOut(summary.s1_records);
  json += ",\n  \"s2_records\": " + JsonLeftOut(summary.s2_records);
  json += ",\n  \"lines_not_records\": " + JsonLines(summary.lines_not_records, "lines");
  json += ",\n  \"odd_length_records\": " + JsonLines(summary.odd_length_records, "records");
  const vexmora::ClosingRecord& closing = summary.closing;
  const bool readable = closing.present && closing.sum_readable;
  json += ",\n  \"checksum_record\": {\"present\": ";
  json += closing.present ? "true" : "false";
  json += ", \"recorded_sum\": ";
  json += readable ? JsonString(Hex(closing.recorded_sum, 4)) : "null";
  json += ", \"sum\": ";
  json += readable ? JsonString(Hex(closing.sum, 4)) : "null";
  json += ", \"matches\": ";
  json += !closing.present ? "null" : closing.matches() ? "true" : "false";
  json += "},\n  \"warnings\": [";
  const std::vector<std::string> warnings = vexmora::Warnings(summary);
  for (const auto& warning : warnings) {
    json += &warning == &warnings.front() ? "\n    " : ",\n    ";
    json += JsonString(warning);
  }
  json += warnings.empty() ? "]\n}\n" : "\n  ]\n}\n";
  Write(stdout, json);
}

int Info(const Invocation& run, vexmora::cli::ProgressBar& bar) {
  const vexmora::FlashSummary summary = vexmora::InspectFlashFile(run.file, bar.sink());
  bar.Erase();
  if (run.json) {
    PrintInfoJson(summary);
  } else {
    PrintInfoText(summary);
  }
  return 0;
}

int Verify(const Invocation& run, vexmora::cli::ProgressBar& bar) {
  const vexmora::VerifyResult result = vexmora::VerifyFlashFile(run.file, bar.sink());
  bar.Erase();
  if (result.ok()) {
    if (!run.quiet) Print(stdout, "OK\n");
    return 0;
  }
  for (const auto& problem : result.problems) {
    std::string text = std::to_string(problem.line) + ": " + problem.what;
    if (!problem.expected.empty()) text += ", expected " + Printable(problem.expected);
    if (!problem.found.empty()) text += ", found " + Printable(problem.found);
    Print(stderr, "%s\n", text.c_str());
  }
  const std::uint64_t rest = result.problem_count - result.problems.size();
  if (rest > 0) {
    Print(stderr, "and %llu more problem%s\n", static_cast<unsigned long long>(rest),
                 rest == 1 ? "" : "s");
  }
  const std::uint64_t count = result.problem_count;
  return Failure(run.file, "does not verify (" + std::to_string(count) +
                               (count == 1 ? " problem)" : " problems)"));
}

int RunCommand(const Invocation& run, vexmora::cli::ProgressBar& bar) {
  const std::string_view name = run.command->name;
  if (name == "split") return Split(run, bar);
  if (name == "assemble") return Assemble(run, bar);
  if (name == "info") return Info(run, bar);
  return Verify(run, bar);
}

int Main(const std::vector<std::string>& args) {
  Invocation run;
  try {
    run = Parse(args);
  } catch (const UsageError& error) {
    Print(stderr, "vexmora-cli: %s\n", error.text.c_str());
    return kExitUsage;
  }
  if (run.help) {
    Write(stdout, run.command ? run.command->help : kUsage);
    return 0;
  }
  if (run.version) {
    Print(stdout, "%.*s %.*s\n", static_cast<int>(vexmora::kProgramTitle.size()),
                vexmora::kProgramTitle.data(), static_cast<int>(vexmora::kProgramVersion.size()),
                vexmora::kProgramVersion.data());
    return 0;
  }

  try {
    // An interrupted job leaves no temporary, and no half-drawn bar.
    vexmora::RemoveTemporariesOnInterrupt(&vexmora::cli::ProgressBar::EraseOnInterrupt);
    vexmora::cli::ProgressBar bar(!run.quiet && vexmora::cli::IsTerminal(stderr));
    return RunCommand(run, bar);
  } catch (const vexmora::FileError& error) {
    const std::string path = error.path().empty() ? run.file : error.path();
    std::string message = error.what();
    // The only short read of a flash file is its header block's.
    if (message == vexmora::kReadBeyondEnd && path == run.file && run.command->name != "assemble") {
      message += " (shorter than a flash file's 8,172-byte header)";
    }
    return Failure(path, message);
  } catch (const std::exception& error) {
    return Failure(run.file, error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  vexmora::cli::PrepareStreams();
  const int code = Main(vexmora::cli::Arguments(argc, argv));
  // Output lost to a full disk or a closed pipe must not pass for success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Print(stderr, "vexmora-cli: standard output: %s\n", vexmora::cli::OutputFailure().c_str());
    return code == 0 ? kExitFailure : code;
  }
  return code;
}
