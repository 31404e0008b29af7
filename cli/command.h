// A command of vexmora-cli as one row of the table in main.cc: its name, its help, its
// options and its runner. Each command is one file that defines its row.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexmora::cli {

class ProgressBar;
struct Command;

enum class OptionValue { kNone, kText, kCount };

struct Option {
  std::string_view name = {};  // "--output"
  char letter = 0;             // 'o' for -o, 0 for none
  OptionValue value = OptionValue::kNone;
  std::string_view value_name = {};  // "DIR", as its help shows it
  std::string_view help = {};        // its lines in the help, split by '\n'
  bool repeats = false;              // may be given more than once, each kept in order
};

// The split's and the assemble's --strict: one option, one help line.
inline constexpr Option kStrictOption{.name = "--strict",
                                      .help = "fail on any warning, before anything is written"};

// Every command's --json, with what becomes of text that is not UTF-8.
inline constexpr Option kJsonOption{.name = "--json",
                                    .help = "print the same as one JSON document, in UTF-8; a byte that is not\n"
                                            "UTF-8 (a path may hold any) is written as \\uDCXX, XX its value in hex"};

// A command line as parsed: the command, its files and the options given, each by
// its long name.
class Invocation {
 public:
  const Command* command = nullptr;
  std::vector<std::string> files;

  const std::string& file() const { return files.front(); }
  bool Has(std::string_view option) const;
  std::optional<std::string> Value(std::string_view option) const;
  // The value of an option that takes a count, checked when it was parsed.
  std::optional<std::size_t> Count(std::string_view option) const;
  void Set(std::string_view option, std::string value = {});
  // Every option given, by its long name, in the order given.
  const std::vector<std::pair<std::string_view, std::string>>& given() const noexcept { return given_; }

 private:
  std::vector<std::pair<std::string_view, std::string>> given_;
};

using Runner = int (*)(const Invocation& run, ProgressBar& bar);
// Checks what the parser cannot (options that go together); throws UsageError.
using Checker = void (*)(const Invocation& run);

struct Command {
  std::string_view name = {};
  // Its entry in the overview: how it is called, and what it does (lines split by '\n').
  std::string_view synopsis = {};
  std::string_view summary = {};
  // Its help up to the options: the usage line and what it does.
  std::string_view about = {};
  std::span<const Option> options = {};  // its own, as its help lists them
  std::string_view quiet_help = {};      // what --quiet does for it
  // What each exit status means for it, as the overview lists it: "0 ...; 1 ...; 2 ...".
  std::string_view exit_statuses = {};
  std::size_t help_column = 0;           // where its help starts the options' descriptions
  std::string_view file_name = {};       // what a file argument is called in messages
  std::size_t files = 1;                 // file arguments it takes
  bool more_files = false;               // and any number more
  // Said after "Read beyond end of file" for its FILE, if that has a meaning.
  std::string_view short_read_note = {};
  Runner run = nullptr;
  Checker check = nullptr;
};

// The rows, each defined in its command's file.
extern const Command kSplitCommand;
extern const Command kAssembleCommand;
extern const Command kInfoCommand;
extern const Command kVerifyCommand;
extern const Command kDiffCommand;
extern const Command kPatchCommand;
extern const Command kExportCommand;
extern const Command kImportCommand;
extern const Command kSumCommand;

}  // namespace vexmora::cli
