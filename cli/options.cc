#include "options.h"

#include <algorithm>
#include <cctype>

#include "console.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"

namespace vexmora::cli {

namespace {

constexpr Option kShared[] = {
    {.name = "--quiet",
     .letter = 'q',
     .help = "no progress bar; print nothing on success but warnings"},
    {.name = "--help",
     .letter = 'h',
     .help = "show this help, or a command's help after the command"},
    {.name = "--version", .help = "show the program title and version (anywhere on the line)"},
};

bool IsLetterOf(std::string_view arg, const Option& option) {
  return option.letter != 0 && arg.size() == 2 && arg[0] == '-' && arg[1] == option.letter;
}

// The option `arg` names: by its long name or its letter, or as --name=VALUE.
const Option* Match(std::string_view arg, std::span<const Option> options) {
  for (const Option& option : options) {
    if (arg == option.name || IsLetterOf(arg, option)) return &option;
    // The = must follow the name at once, so a longer word that merely starts with the name does
    // not match. An option that takes no value is not matched with = at all.
    if (option.value != OptionValue::kNone && arg.size() > option.name.size() &&
        arg.starts_with(option.name) && arg[option.name.size()] == '=') {
      return &option;
    }
  }
  return nullptr;
}

// Short options as people write them: bundled (-qh) and with the value attached (-oDIR,
// -qoDIR). A value is taken as it stands. Every command's letters count wherever they
// stand, so a letter another command takes is refused by its name, not as a bundle.
std::vector<std::string> ExpandShortOptions(const std::vector<std::string>& args,
                                            std::span<const Command* const> commands) {
  std::vector<const Option*> known;
  for (const Option& option : kShared) known.push_back(&option);
  for (const Command* command : commands) {
    for (const Option& option : command->options) known.push_back(&option);
  }
  // True for the exact name or letter alone: --max=5 brings its value along, so the word after it
  // is not a value.
  const auto takes_value = [&](std::string_view arg) {
    return std::any_of(known.begin(), known.end(), [&](const Option* option) {
      return option->value != OptionValue::kNone &&
             (arg == option->name || IsLetterOf(arg, *option));
    });
  };
  // Gives the first option with that letter, so commands that share a letter must agree on whether
  // it takes a value.
  const auto lettered = [&](char letter) -> const Option* {
    const auto found = std::find_if(known.begin(), known.end(),
                                    [&](const Option* option) { return option->letter == letter; });
    return found == known.end() ? nullptr : *found;
  };

  std::vector<std::string> expanded;
  bool value_next = false;
  bool options_done = false;
  for (const std::string& arg : args) {
    // A word that is due as a value, or that comes after --, is not split, even if it begins with
    // a dash.
    const bool bundle = !value_next && !options_done && arg.size() > 2 && arg[0] == '-' &&
                        arg[1] != '-';
    if (!bundle) {
      // A -- right after an option that wants a value is that value and does not end the options.
      // Parse reads it the same way, and the two must keep agreeing.
      if (!value_next && arg == "--") options_done = true;
      value_next = !value_next && !options_done && takes_value(arg);
      expanded.push_back(arg);
      continue;
    }
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const Option* option = lettered(arg[k]);
      if (option == nullptr) {
        // Left as written, so the message names what was typed.
        expanded.push_back(k == 1 ? arg : std::string("-").append(arg, k));
        break;
      }
      expanded.push_back({'-', arg[k]});
      // The rest of the word is the value, whatever it holds: -qoDIR becomes -q, -o and DIR, and
      // -o=DIR gives the value "=DIR". With nothing left, the next word is the value, and
      // value_next keeps it from being split.
      if (option->value != OptionValue::kNone) {
        if (k + 1 < arg.size()) {
          expanded.push_back(arg.substr(k + 1));
        } else {
          value_next = true;
        }
        break;
      }
    }
  }
  return expanded;
}

// Levenshtein distance, for telling a slip of the keyboard from another word.
std::size_t Distance(std::string_view a, std::string_view b) {
  // One row of the table is enough: row[j] is the distance from the part of `a` read so far to the
  // first j characters of `b`, and `diagonal` saves the value of the previous row that overwriting
  // would lose.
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

// The candidate `word` was most likely meant as: the one it begins, in any letter case,
// or one close enough to be a slip; the first of equally close ones.
std::optional<std::string_view> Nearest(std::string_view typed,
                                        const std::vector<std::string_view>& candidates) {
  std::string word(typed);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::optional<std::string_view> begun;
  int begins = 0;
  for (const std::string_view candidate : candidates) {
    // A word of dashes alone would begin every long option, so it counts as beginning none.
    // Exactly one name must match: after info, --ver means --version.
    if (!word.empty() && word.find_first_not_of('-') != std::string::npos && candidate.starts_with(word)) {
      begun = candidate;
      ++begins;
    }
  }
  if (begins == 1) return begun;
  std::optional<std::string_view> best;
  // Allows at most 2 edits, and they must be fewer than half the word's characters. --jsno is 2
  // away from --json and 4 < 6, so it is suggested; inof is 2 away from info, but 4 < 4 fails. The
  // strict comparison below keeps the first of equals.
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

}  // namespace

// Callers rely on this not returning: Unknown reads the suggestion, and Parse the option, right
// after a check that ends here.
[[noreturn]] void Fail(const Command* command, const std::string& what) {
  if (command == nullptr) throw UsageError{what + " (see 'vexmora-cli --help')"};
  const std::string name(command->name);
  throw UsageError{name + ": " + what + " (see 'vexmora-cli " + name + " --help')"};
}

namespace {

[[noreturn]] void Unknown(const Command* command, const std::string& kind, std::string_view word,
                          const std::vector<std::string_view>& candidates) {
  // Just the part before = is compared, so --maks=5 still leads to --max, while the message quotes
  // the whole word.
  const auto meant = Nearest(word.substr(0, word.find('=')), candidates);
  if (!meant) Fail(command, "unknown " + kind + " " + Quoted(word));
  const std::string prefix = command ? std::string(command->name) + ": " : "";
  throw UsageError{prefix + "unknown " + kind + " " + Quoted(word) + "; did you mean " +
                   Quoted(*meant) + "?"};
}

std::vector<std::string_view> LongOptionsOf(const Command* command) {
  std::vector<std::string_view> names;
  for (const Option& option : kShared) names.push_back(option.name);
  if (command != nullptr) {
    for (const Option& option : command->options) names.push_back(option.name);
  }
  return names;
}

}  // namespace

bool Invocation::Has(std::string_view option) const {
  return std::any_of(given_.begin(), given_.end(),
                     [&](const auto& given) { return given.first == option; });
}

std::optional<std::string> Invocation::Value(std::string_view option) const {
  for (const auto& [name, value] : given_) {
    if (name == option) return value;
  }
  return std::nullopt;
}

// Empty both for an option not given and for a value that is no number; Parse refuses the latter
// for kCount options.
std::optional<std::size_t> Invocation::Count(std::string_view option) const {
  const std::optional<std::string> value = Value(option);
  return value ? ParseCount(*value) : std::nullopt;
}

void Invocation::Set(std::string_view option, std::string value) {
  given_.emplace_back(option, std::move(value));
}

std::span<const Option> SharedOptions() { return kShared; }

std::optional<std::size_t> ParseCount(std::string_view text) {
  // Nine digits at most keep the result below 1,000,000,000, which fits even a 32-bit size_t, so
  // the loop needs no overflow test.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  return count;
}

std::optional<std::uint32_t> ParseAddress(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint32_t value = 0;
  if (text.empty() || text.size() > 8 || !ParseHexDigits(text, value)) return std::nullopt;
  return value;
}

std::optional<std::uint8_t> ParseByte(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint32_t value = 0;
  if (text.empty() || text.size() > 2 || !ParseHexDigits(text, value)) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<AddressRange> ParseAddressRange(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> first = ParseAddress(text.substr(0, dash));
  const std::optional<std::uint32_t> last = ParseAddress(text.substr(dash + 1));
  if (!first || !last || *first > *last) return std::nullopt;
  return AddressRange::FirstLast(*first, *last);
}

std::optional<AddressRange> RangeOption(const Invocation& run, std::string_view option) {
  const std::optional<std::string> value = run.Value(option);
  if (!value) return std::nullopt;
  const std::optional<AddressRange> range = ParseAddressRange(*value);
  if (!range) {
    Fail(run.command, "option " + Quoted(option) + " needs FIRST-LAST, two hex addresses in order, not " + Quoted(*value));
  }
  return range;
}

Algorithm AlgorithmOption(const Invocation& run, std::string_view name) {
  const std::optional<Algorithm> algorithm = AlgorithmNamed(name);
  if (algorithm) return *algorithm;
  std::string names;
  for (const AlgorithmInfo& info : Algorithms()) names += (names.empty() ? "" : ", ") + std::string(info.name);
  Fail(run.command, "no algorithm is called " + Quoted(name) + "; there are " + names);
}

std::optional<std::uint8_t> FillOption(const Invocation& run) {
  const std::optional<std::string> value = run.Value("--fill");
  if (!value) return std::nullopt;
  const std::optional<std::uint8_t> byte = ParseByte(*value);
  if (!byte) Fail(run.command, "option '--fill' needs one byte in hex (FF), not " + Quoted(*value));
  return byte;
}

namespace {

// One reading of the command line, word by word: the command, its files and its options.
class Parser {
 public:
  Parser(const std::vector<std::string>& given, std::span<const Command* const> commands)
      : args_(ExpandShortOptions(given, commands)), commands_(commands) {}

  Invocation Parse() {
    bool options_done = false;
    for (next_ = 0; next_ < args_.size();) {
      const std::string_view arg = args_[next_++];
      if (options_done || arg.size() < 2 || arg[0] != '-') {
        TakeWord(arg);
      } else if (arg == "--") {
        options_done = true;
      } else {
        TakeOption(arg);
      }
    }
    CheckFiles();
    return std::move(run_);
  }

 private:
  // "help", the command, or one of its files.
  void TakeWord(std::string_view arg) {
    if (run_.command) {
      positional_.push_back(arg);
    } else if (!help_command_ && arg == "help") {
      run_.Set("--help");
      help_command_ = true;
    } else {
      const auto named = [&](const Command* command) { return command->name == arg; };
      const auto found = std::find_if(commands_.begin(), commands_.end(), named);
      if (found == commands_.end()) {
        std::vector<std::string_view> names;
        for (const Command* command : commands_) names.push_back(command->name);
        Unknown(nullptr, "command", arg, names);
      }
      run_.command = *found;
    }
  }

  void TakeOption(std::string_view arg) {
    const Option* option = Match(arg, kShared);
    if (option == nullptr && run_.command) option = Match(arg, run_.command->options);
    if (option == nullptr) Unknown(run_.command, "option", arg, LongOptionsOf(run_.command));
    if (option->value == OptionValue::kNone) {
      run_.Set(option->name);
      return;
    }
    if (!option->repeats && run_.Has(option->name)) Fail(run_.command, "option " + Quoted(arg) + " given twice");
    run_.Set(option->name, ValueOf(*option, arg));
  }

  // The value `arg` gives `option`, attached after '=' or as the next word.
  std::string ValueOf(const Option& option, std::string_view arg) {
    std::string value;
    if (arg.size() > option.name.size() && arg.starts_with(option.name)) {
      value = arg.substr(option.name.size() + 1);
    } else if (next_ < args_.size()) {
      value = args_[next_++];
    } else {
      Fail(run_.command, "option " + Quoted(arg) + " needs an argument");
    }
    if (option.value == OptionValue::kText && value.empty()) {
      Fail(run_.command, "option " + Quoted(arg) + " needs an argument");
    }
    if (option.value == OptionValue::kCount && !ParseCount(value)) {
      Fail(run_.command, "option " + Quoted(arg) + " needs a number, not " + Quoted(value));
    }
    return value;
  }

  // The command and as many files as it takes, but where help or the version is asked for.
  void CheckFiles() {
    const bool help = run_.Has("--help");
    if (help && help_command_ && !positional_.empty()) {
      Fail(run_.command, "unexpected argument " + Quoted(positional_.front()));
    }
    if (help || run_.Has("--version")) return;
    if (!run_.command) Fail(nullptr, "missing command");
    const std::string name(run_.command->file_name);
    // A command that takes no file where an option says what to read checks that itself.
    if (positional_.empty() && run_.command->files > 0) Fail(run_.command, "missing " + name);
    // Before they are counted, as a shell expands them before the program starts.
    for (const std::string_view arg : positional_) {
      for (std::string& file : FileArguments(std::string(arg))) run_.files.push_back(std::move(file));
    }
    const std::size_t files = run_.command->files;
    if (run_.files.size() < files) Fail(run_.command, "missing second " + name);
    if (run_.files.size() > files && !run_.command->more_files) {
      Fail(run_.command, "unexpected argument " + Quoted(run_.files[files]));
    }
  }

  const std::vector<std::string> args_;
  std::span<const Command* const> commands_;
  std::size_t next_ = 0;  // the word after the one being read
  Invocation run_;
  std::vector<std::string_view> positional_;
  bool help_command_ = false;  // "help" seen: the next word names the command to explain
};

}  // namespace

Invocation Parse(const std::vector<std::string>& given, std::span<const Command* const> commands) {
  return Parser(given, commands).Parse();
}

bool AsksForJson(const std::vector<std::string>& args, std::span<const Command* const> commands) {
  const std::vector<std::string> expanded = ExpandShortOptions(args, commands);
  // As ExpandShortOptions reads them: an option's value is no option, nor is what follows "--".
  const auto takes_value = [&](std::string_view arg) {
    return std::any_of(commands.begin(), commands.end(), [&](const Command* command) {
      return std::any_of(command->options.begin(), command->options.end(), [&](const Option& option) {
        return option.value != OptionValue::kNone && (arg == option.name || IsLetterOf(arg, option));
      });
    });
  };
  for (std::size_t i = 0; i < expanded.size() && expanded[i] != "--"; ++i) {
    if (expanded[i] == kJsonOption.name) return true;
    if (takes_value(expanded[i])) ++i;
  }
  return false;
}

}  // namespace vexmora::cli
