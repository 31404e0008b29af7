// vexmora-cli: the conversion jobs for scripts and build pipelines.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/assemble.h"
#include "conversion/diff.h"
#include "conversion/file_io.h"
#include "conversion/audit.h"
#include "conversion/list_file.h"
#include "conversion/split.h"
#include "conversion/wording.h"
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
    "  diff A.shx B.shx [--json]     what changed, part by part and address by address\n"
    "  help [COMMAND]                this help, or a command's (as COMMAND --help)\n"
    "\n"
    "options:\n"
    "  -q, --quiet     no progress bar; print nothing on success but warnings\n"
    "  -h, --help      show this help, or a command's help after the command\n"
    "  --version       show the program title and version (anywhere on the line)\n"
    "Short options bundle (-qo DIR) and take their value attached (-oDIR); long ones\n"
    "take it after = (--output=DIR).\n"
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

constexpr const char* kDiffHelp =
    "usage: vexmora-cli diff [--quiet] A.shx B.shx [--json] [--max N]\n"
    "\n"
    "Reads both flash files once, side by side, as split reads them, and prints what\n"
    "changed: the header (the first differing offsets with both values); each pair of\n"
    "parts with the same number, with its first load address and size, as the same or\n"
    "as the address ranges whose bytes differ (merged when fewer than 16 equal bytes lie\n"
    "between them), bytes added or removed at its end, a part in one file only or\n"
    "another first address; the closing checksum record of each; then a summary line.\n"
    "Exits 0 when the header, the parts and their addresses are the same (a note says\n"
    "when other lines or line ends differ), 1 when they differ, 2 on a usage error or\n"
    "when either file cannot be read.\n"
    "\n"
    "options:\n"
    "  --json        print the same as one JSON document\n"
    "  --max N       list at most N ranges per part, then a count of the rest (default 20)\n"
    "  -q, --quiet   print nothing, failures included, and stop at the first difference:\n"
    "                only the exit status tells\n"
    "  -h, --help    show this help\n";

struct CommandInfo {
  std::string_view name;
  std::string_view file_name;  // what the one argument is called in messages
  const char* help;
  bool takes_output;
  bool takes_json;
  bool takes_strict;
  std::size_t files = 1;  // file arguments it takes
};

constexpr CommandInfo kCommands[] = {
    {"split", "FLASHFILE", kSplitHelp, true, false, true},
    {"assemble", "LISTFILE", kAssembleHelp, true, false, true},
    {"info", "FLASHFILE", kInfoHelp, false, true, false},
    {"verify", "FLASHFILE", kVerifyHelp, false, false, false},
    {"diff", "FLASHFILE", kDiffHelp, false, true, false, 2},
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
  std::string second_file;  // diff's B
  std::optional<std::size_t> max_ranges;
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

// A count of decimal digits only, or nothing.
std::optional<std::size_t> ParseCount(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  return count;
}

// Short options as people write them: bundled (-qh) and -o with its value attached
// (-oDIR, -qoDIR). The value after -o, --output or --max is taken as it stands.
std::vector<std::string> ExpandShortOptions(const std::vector<std::string>& args) {
  std::vector<std::string> expanded;
  bool value_next = false;
  bool options_done = false;
  for (const std::string& arg : args) {
    const bool bundle = !value_next && !options_done && arg.size() > 2 && arg[0] == '-' &&
                        arg[1] != '-';
    if (!bundle) {
      if (!value_next && arg == "--") options_done = true;
      value_next = !value_next && !options_done && (arg == "-o" || arg == "--output" || arg == "--max");
      expanded.push_back(arg);
      continue;
    }
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const char flag = arg[k];
      if (flag == 'q' || flag == 'h') {
        expanded.push_back({'-', flag});
      } else if (flag == 'o') {
        expanded.push_back("-o");
        if (k + 1 < arg.size()) {
          expanded.push_back(arg.substr(k + 1));
        } else {
          value_next = true;
        }
        break;
      } else {
        // Left as written, so the message names what was typed.
        expanded.push_back(k == 1 ? arg : "-" + arg.substr(k));
        break;
      }
    }
  }
  return expanded;
}

// Levenshtein distance, for telling a slip of the keyboard from another word.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The candidate `word` was most likely meant as, if it is close enough to be a slip.
std::optional<std::string_view> Nearest(std::string_view word,
                                        const std::vector<std::string_view>& candidates) {
  std::optional<std::string_view> best;
  std::size_t best_distance = 3;
  for (const std::string_view candidate : candidates) {
    const std::size_t distance = Distance(word, candidate);
    if (distance < best_distance && 2 * distance < word.size()) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::vector<std::string_view> LongOptionsOf(const CommandInfo* command) {
  std::vector<std::string_view> options = {"--help", "--quiet", "--version"};
  if (command == nullptr) return options;
  if (command->takes_json) options.push_back("--json");
  if (command->takes_strict) options.push_back("--strict");
  if (command->takes_output) options.push_back("--output");
  if (command->name == "diff") options.push_back("--max");
  return options;
}

Invocation Parse(const std::vector<std::string>& given) {
  const std::vector<std::string> args = ExpandShortOptions(given);
  Invocation run;
  std::vector<std::string_view> positional;
  bool options_done = false;
  bool help_command = false;  // "help" seen: the next word names the command to explain
  const auto fail = [&](const std::string& what) {
    if (!run.command) throw UsageError{what + " (see 'vexmora-cli --help')"};
    const std::string name(run.command->name);
    throw UsageError{name + ": " + what + " (see 'vexmora-cli " + name + " --help')"};
  };
  const auto unknown = [&](const std::string& kind, std::string_view word,
                           const std::vector<std::string_view>& candidates) {
    const std::string_view typed = word.substr(0, word.find('='));
    const auto meant = Nearest(typed, candidates);
    if (!meant) fail("unknown " + kind + " " + Quoted(word));
    const std::string prefix = run.command ? std::string(run.command->name) + ": " : "";
    throw UsageError{prefix + "unknown " + kind + " " + Quoted(word) + "; did you mean " +
                     Quoted(*meant) + "?"};
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool is_option = !options_done && arg.size() > 1 && arg[0] == '-';
    if (!is_option) {
      if (!run.command && !help_command && arg == "help") {
        run.help = help_command = true;
      } else if (!run.command) {
        run.command = FindCommand(arg);
        if (!run.command) {
          std::vector<std::string_view> names;
          for (const auto& command : kCommands) names.push_back(command.name);
          unknown("command", arg, names);
        }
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
    } else if (arg == "--version") {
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
    } else if ((arg == "--max" || arg.starts_with("--max=")) && run.command &&
               run.command->name == "diff") {
      if (run.max_ranges) fail("option " + Quoted(arg) + " given twice");
      std::string_view value;
      if (arg.starts_with("--max=")) {
        value = arg.substr(6);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        fail("option " + Quoted(arg) + " needs an argument");
      }
      run.max_ranges = ParseCount(value);
      if (!run.max_ranges) fail("option " + Quoted(arg) + " needs a number, not " + Quoted(value));
    } else {
      unknown("option", arg, LongOptionsOf(run.command));
    }
  }
  if (run.help && help_command && !positional.empty()) {
    fail("unexpected argument " + Quoted(positional.front()));
  }
  if (run.help || run.version) return run;
  if (!run.command) fail("missing command");
  if (positional.empty()) fail("missing " + std::string(run.command->file_name));
  const std::size_t files = run.command->files;
  if (positional.size() < files) fail("missing second " + std::string(run.command->file_name));
  if (positional.size() > files) fail("unexpected argument " + Quoted(positional[files]));
  run.file = positional[0];
  if (files > 1) run.second_file = positional[1];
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

bool HasEnd(const vexmora::PartSummary& part) {
  return part.contiguous() && part.data_records > 0;
}

void PrintInfoText(const vexmora::FlashSummary& summary) {
  Print(stdout, "header: %llu bytes\n", static_cast<unsigned long long>(summary.header_size));
  Print(stdout, "part  first     end       data bytes  records  contiguous\n");
  for (const auto& part : summary.parts) {
    const std::string first = part.data_records > 0 ? vexmora::Printable(part.first_address) : "-";
    const std::string end = HasEnd(part) ? vexmora::HexDigits(part.end_address, 8) : "-";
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
                vexmora::HexDigits(closing.recorded_sum, 4).c_str());
  } else {
    Print(stdout, "checksum record: %s, does not match the 16-bit sum %s\n",
                vexmora::HexDigits(closing.recorded_sum, 4).c_str(), vexmora::HexDigits(closing.sum, 4).c_str());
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
    json += HasEnd(part) ? JsonString(vexmora::HexDigits(part.end_address, 8)) : "null";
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
                                                                : JsonString(vexmora::HexDigits(b->expected, 8));
      json += ", \"found\": ";
      json += JsonString(b->kind == vexmora::PartBreak::Kind::kBadAddress ? b->found_text
                                                                         : vexmora::HexDigits(b->found, 8));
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
  json += readable ? JsonString(vexmora::HexDigits(closing.recorded_sum, 4)) : "null";
  json += ", \"sum\": ";
  json += readable ? JsonString(vexmora::HexDigits(closing.sum, 4)) : "null";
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
    if (!problem.expected.empty()) text += ", expected " + vexmora::Printable(problem.expected);
    if (!problem.found.empty()) text += ", found " + vexmora::Printable(problem.found);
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

// "1 byte", "2 bytes"
std::string Count(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Where the byte at `offset` of a part lands as the assemble places it, or its offset
// where the part's address is no number.
std::string AddressAt(const vexmora::DiffPart& part, std::uint64_t offset) {
  if (part.placed) return vexmora::HexDigits(static_cast<std::uint32_t>(part.address_value + offset), 8);
  char text[24];
  std::snprintf(text, sizeof text, "+%08llX", static_cast<unsigned long long>(offset));
  return text;
}

std::string Span(const vexmora::DiffPart& part, std::uint64_t first, std::uint64_t last) {
  return AddressAt(part, first) + "-" + AddressAt(part, last);
}

std::string ShownAddress(const vexmora::DiffPart& part) {
  return part.address.empty() ? "-" : vexmora::Printable(part.address);
}

std::string ChecksumText(const vexmora::ClosingRecord& closing) {
  if (!closing.present) return "missing";
  if (!closing.sum_readable) return "its sum is not hex";
  if (closing.matches()) return vexmora::HexDigits(closing.recorded_sum, 4) + ", matches";
  return vexmora::HexDigits(closing.recorded_sum, 4) + ", does not match the 16-bit sum " + vexmora::HexDigits(closing.sum, 4);
}

std::string SummaryText(const vexmora::DiffSummary& summary) {
  std::string text = summary.parts_differ == 0
                         ? "no part differs"
                         : Count(summary.parts_differ, "part differs", "parts differ");
  if (summary.ranges > 0) {
    text += ", " + Count(summary.differing_bytes, "byte", "bytes") + " in " +
            Count(summary.ranges, "range", "ranges");
  }
  if (summary.added_bytes > 0) text += ", " + Count(summary.added_bytes, "byte", "bytes") + " added";
  if (summary.removed_bytes > 0) {
    text += ", " + Count(summary.removed_bytes, "byte", "bytes") + " removed";
  }
  return text + (summary.header_same
                     ? "; header same"
                     : "; header differs in " + Count(summary.header_differing_bytes, "byte", "bytes"));
}

// Prints the findings as they come, erasing the progress bar before each line.
class DiffText : public vexmora::DiffSink {
 public:
  explicit DiffText(vexmora::cli::ProgressBar& bar) : bar_(bar) {}

  void Header(const vexmora::HeaderDiff& header) override {
    bar_.Erase();
    if (header.same()) {
      Print(stdout, "header: same\n");
      return;
    }
    std::string text = "header: " + Count(header.differing_bytes, "byte differs", "bytes differ");
    for (const auto& byte : header.first) {
      text += &byte == &header.first.front() ? ": " : ", ";
      text += vexmora::HexDigits(byte.offset, 4) + " " + vexmora::HexDigits(byte.a, 2) + "->" + vexmora::HexDigits(byte.b, 2);
    }
    if (header.differing_bytes > header.first.size()) {
      text += " and " + std::to_string(header.differing_bytes - header.first.size()) + " more";
    }
    Write(stdout, text + "\n");
  }

  void Part(const vexmora::PartDiff& part) override {
    bar_.Erase();
    const std::string number = "part " + std::to_string(part.number) + ": ";
    if (!part.a.present || !part.b.present) {
      const vexmora::DiffPart& only = part.a.present ? part.a : part.b;
      Write(stdout, number + "only in " + (part.a.present ? "A" : "B") + ": " +
                        ShownAddress(only) + ", " + Count(only.bytes, "byte", "bytes") + "\n");
      return;
    }
    std::string text = number;
    text += part.a.address == part.b.address
                ? ShownAddress(part.a)
                : "A " + ShownAddress(part.a) + ", B " + ShownAddress(part.b);
    text += part.a.bytes == part.b.bytes ? ", " + Count(part.a.bytes, "byte", "bytes")
                                         : ", A " + Count(part.a.bytes, "byte", "bytes") + ", B " +
                                               Count(part.b.bytes, "byte", "bytes");
    std::vector<std::string> what;
    if (part.address_differs) what.push_back("first address differs");
    if (part.range_count > 0) {
      what.push_back(Count(part.differing_bytes, "byte differs", "bytes differ") + " in " +
                     Count(part.range_count, "range", "ranges"));
    }
    if (part.added_bytes > 0) what.push_back(Count(part.added_bytes, "byte", "bytes") + " added");
    if (part.removed_bytes > 0) what.push_back(Count(part.removed_bytes, "byte", "bytes") + " removed");
    if (what.empty()) what.push_back("same");
    for (const auto& item : what) text += (&item == &what.front() ? ": " : ", ") + item;
    text += "\n";
    for (const auto& range : part.ranges) {
      text += "  " + Span(part.a, range.first, range.last);
      if (part.address_differs) text += " (B " + Span(part.b, range.first, range.last) + ")";
      text += ": " + Count(range.differing_bytes, "byte differs", "bytes differ") + "\n";
    }
    if (part.range_count > part.ranges.size()) {
      text += "  and " + Count(part.range_count - part.ranges.size(), "more range", "more ranges") +
              "\n";
    }
    const std::uint64_t common = part.common_bytes();
    if (part.added_bytes > 0) {
      text += "  " + Span(part.b, common, common + part.added_bytes - 1) + ": added\n";
    }
    if (part.removed_bytes > 0) {
      text += "  " + Span(part.a, common, common + part.removed_bytes - 1) + ": removed\n";
    }
    Write(stdout, text);
  }

  void End(const vexmora::DiffSummary& summary) {
    bar_.Erase();
    Print(stdout, "checksum record: A %s; B %s\n", ChecksumText(summary.a.closing).c_str(),
          ChecksumText(summary.b.closing).c_str());
    if (summary.same() && !summary.identical) {
      Print(stdout, "note: same header, parts and addresses; other lines or line ends differ\n");
    }
    Print(stdout, "%s\n", SummaryText(summary).c_str());
  }

 private:
  vexmora::cli::ProgressBar& bar_;
};

std::string JsonAddress(const vexmora::DiffPart& part, std::uint64_t offset) {
  return part.placed ? JsonString(AddressAt(part, offset)) : "null";
}

std::string JsonSpan(const vexmora::DiffPart& part, std::uint64_t first, std::uint64_t bytes) {
  return "{\"first\": " + JsonAddress(part, first) + ", \"last\": " +
         JsonAddress(part, first + bytes - 1) + ", \"offset\": " + std::to_string(first) +
         ", \"bytes\": " + std::to_string(bytes) + "}";
}

std::string JsonPartSide(const vexmora::DiffPart& part) {
  if (!part.present) return "null";
  return "{\"address\": " + (part.address.empty() ? std::string("null") : JsonString(part.address)) +
         ", \"bytes\": " + std::to_string(part.bytes) + "}";
}

std::string JsonChecksum(const vexmora::ClosingRecord& closing) {
  const bool readable = closing.present && closing.sum_readable;
  return std::string("{\"present\": ") + (closing.present ? "true" : "false") +
         ", \"recorded_sum\": " + (readable ? JsonString(vexmora::HexDigits(closing.recorded_sum, 4)) : "null") +
         ", \"sum\": " + (readable ? JsonString(vexmora::HexDigits(closing.sum, 4)) : "null") +
         ", \"matches\": " + (closing.matches() ? "true" : "false") + "}";
}

std::string JsonFile(const vexmora::DiffFile& file) {
  return "{\"path\": " + JsonString(file.path) + ", \"size\": " + std::to_string(file.size) +
         ", \"parts\": " + std::to_string(file.parts) +
         ", \"other_lines\": " + std::to_string(file.other_lines) +
         ", \"checksum_record\": " + JsonChecksum(file.closing) + "}";
}

// One JSON document, written as the findings come so that no part is held.
class DiffJson : public vexmora::DiffSink {
 public:
  explicit DiffJson(vexmora::cli::ProgressBar& bar) : bar_(bar) {}

  void Header(const vexmora::HeaderDiff& header) override {
    bar_.Erase();
    std::string json = "{\n  \"header\": {\"same\": ";
    json += header.same() ? "true" : "false";
    json += ", \"differing_bytes\": " + std::to_string(header.differing_bytes) + ", \"first\": [";
    for (const auto& byte : header.first) {
      if (&byte != &header.first.front()) json += ", ";
      json += "{\"offset\": " + JsonString(vexmora::HexDigits(byte.offset, 4)) + ", \"a\": " +
              JsonString(vexmora::HexDigits(byte.a, 2)) + ", \"b\": " + JsonString(vexmora::HexDigits(byte.b, 2)) + "}";
    }
    json += "]},\n  \"parts\": [";
    Write(stdout, json);
  }

  void Part(const vexmora::PartDiff& part) override {
    bar_.Erase();
    std::string json = first_part_ ? "\n    " : ",\n    ";
    first_part_ = false;
    json += "{\"number\": " + std::to_string(part.number) + ", \"same\": ";
    json += part.same() ? "true" : "false";
    json += ", \"a\": " + JsonPartSide(part.a) + ", \"b\": " + JsonPartSide(part.b);
    json += ", \"address_differs\": ";
    json += part.address_differs ? "true" : "false";
    json += ", \"differing_bytes\": " + std::to_string(part.differing_bytes) +
            ", \"range_count\": " + std::to_string(part.range_count) + ", \"ranges\": [";
    for (const auto& range : part.ranges) {
      if (&range != &part.ranges.front()) json += ", ";
      const std::uint64_t length = range.last - range.first + 1;
      json += "{\"first\": " + JsonAddress(part.a, range.first) +
              ", \"last\": " + JsonAddress(part.a, range.last) +
              ", \"b_first\": " + JsonAddress(part.b, range.first) +
              ", \"b_last\": " + JsonAddress(part.b, range.last) +
              ", \"offset\": " + std::to_string(range.first) +
              ", \"length\": " + std::to_string(length) +
              ", \"differing_bytes\": " + std::to_string(range.differing_bytes) + "}";
    }
    const std::uint64_t common = part.common_bytes();
    json += "], \"added\": ";
    json += part.added_bytes > 0 ? JsonSpan(part.b, common, part.added_bytes) : "null";
    json += ", \"removed\": ";
    json += part.removed_bytes > 0 ? JsonSpan(part.a, common, part.removed_bytes) : "null";
    json += "}";
    Write(stdout, json);
  }

  void End(const vexmora::DiffSummary& summary) {
    bar_.Erase();
    std::string json = "\n  ],\n  \"a\": " + JsonFile(summary.a) + ",\n  \"b\": " + JsonFile(summary.b);
    json += ",\n  \"same\": ";
    json += summary.same() ? "true" : "false";
    json += ",\n  \"identical\": ";
    json += summary.identical ? "true" : "false";
    json += ",\n  \"summary\": {\"parts_differ\": " + std::to_string(summary.parts_differ) +
            ", \"differing_bytes\": " + std::to_string(summary.differing_bytes) +
            ", \"ranges\": " + std::to_string(summary.ranges) +
            ", \"added_bytes\": " + std::to_string(summary.added_bytes) +
            ", \"removed_bytes\": " + std::to_string(summary.removed_bytes) +
            ", \"header_differing_bytes\": " + std::to_string(summary.header_differing_bytes) +
            ", \"text\": " + JsonString(SummaryText(summary)) + "}\n}\n";
    Write(stdout, json);
  }

 private:
  vexmora::cli::ProgressBar& bar_;
  bool first_part_ = true;
};

class DiffNothing : public vexmora::DiffSink {
 public:
  void Header(const vexmora::HeaderDiff&) override {}
  void Part(const vexmora::PartDiff&) override {}
};

// As cmp: a file that cannot be read ends a diff with the status of a usage error.
constexpr int kExitDiffTrouble = kExitUsage;

// Exit 0 the same, 1 different, 2 when either file cannot be read.
int Diff(const Invocation& run, vexmora::cli::ProgressBar& bar) {
  vexmora::DiffOptions options;
  if (run.max_ranges) options.listed_ranges = *run.max_ranges;
  options.stop_at_first_difference = run.quiet;
  try {
    if (run.quiet) {
      DiffNothing nothing;
      return vexmora::DiffFlashFiles(run.file, run.second_file, nothing, nullptr, options).same()
                 ? 0
                 : kExitFailure;
    }
    if (run.json) {
      DiffJson json(bar);
      const vexmora::DiffSummary summary =
          vexmora::DiffFlashFiles(run.file, run.second_file, json, bar.sink(), options);
      json.End(summary);
      return summary.same() ? 0 : kExitFailure;
    }
    DiffText text(bar);
    const vexmora::DiffSummary summary =
        vexmora::DiffFlashFiles(run.file, run.second_file, text, bar.sink(), options);
    text.End(summary);
    return summary.same() ? 0 : kExitFailure;
  } catch (const std::exception& error) {
    bar.Erase();
    if (run.quiet) return kExitDiffTrouble;
    const auto* file_error = dynamic_cast<const vexmora::FileError*>(&error);
    const std::string path = file_error && !file_error->path().empty() ? file_error->path() : run.file;
    Failure(path, error.what());
    return kExitDiffTrouble;
  }
}

int RunCommand(const Invocation& run, vexmora::cli::ProgressBar& bar) {
  const std::string_view name = run.command->name;
  if (name == "split") return Split(run, bar);
  if (name == "assemble") return Assemble(run, bar);
  if (name == "info") return Info(run, bar);
  if (name == "diff") return Diff(run, bar);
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
