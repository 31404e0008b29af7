#include "help.h"

#include "options.h"

namespace vexmora::cli {
namespace {

constexpr std::size_t kOverviewColumn = 32;
constexpr std::size_t kOverviewOptionColumn = 18;

// "  LABEL   TEXT", TEXT from `column` on with each of its lines indented to it, or from
// the next line where LABEL reaches into the column.
void AppendRow(std::string& help, std::string_view label, std::string_view text,
               std::size_t column) {
  help += "  ";
  help += label;
  // At least two spaces must part label and text. With column 18 a label of 14 characters still
  // fits on the line, while the 16 of "-o, --output DIR" push the text to the next.
  if (2 + label.size() + 2 > column) {
    help += '\n';
    help.append(column, ' ');
  } else {
    help.append(column - 2 - label.size(), ' ');
  }
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find('\n', at);
    help += text.substr(at, end - at);
    help += '\n';
    if (end == std::string_view::npos) break;
    help.append(column, ' ');
    at = end + 1;
  }
}

// "-o, --output DIR"
std::string LabelOf(const Option& option) {
  std::string label;
  if (option.letter != 0) label = std::string{'-', option.letter} + ", ";
  label += option.name;
  if (!option.value_name.empty()) {
    label += ' ';
    label += option.value_name;
  }
  return label;
}

// Each command's exit statuses from its row, one line each. Indented past the commands'
// names, so what reads those from the overview (the man page, the completions) finds each once.
std::string ExitStatuses(std::span<const Command* const> commands) {
  constexpr std::size_t kIndent = 4;
  constexpr std::size_t kColumn = 16;
  std::string text = "\nexit status:\n";
  const auto row = [&](std::string_view name, std::string_view statuses) {
    text.append(kIndent, ' ');
    text += name;
    text.append(kColumn - kIndent - name.size(), ' ');
    text += statuses;
    text += '\n';
  };
  for (const Command* command : commands) row(command->name, command->exit_statuses);
  row("help", "0, as --help and --version with any command");
  return text;
}

}  // namespace

std::string OverviewHelp(std::span<const Command* const> commands) {
  std::string help =
      "usage: vexmora-cli [--quiet] COMMAND [OPTIONS] FILE\n"
      "\n"
      "commands:\n";
  for (const Command* command : commands) {
    AppendRow(help, command->synopsis, command->summary, kOverviewColumn);
  }
  AppendRow(help, "help [COMMAND]", "this help, or a command's (as COMMAND --help)",
            kOverviewColumn);
  help += "\noptions:\n";
  for (const Option& option : SharedOptions()) {
    AppendRow(help, LabelOf(option), option.help, kOverviewOptionColumn);
  }
  return help +
         "Short options bundle (-qo DIR) and take their value attached (-oDIR); long ones\n"
         "take it after = (--output=DIR).\n" +
         ExitStatuses(commands);
}

std::string CommandHelp(const Command& command) {
  std::string help(command.about);
  help += "\noptions:\n";
  for (const Option& option : command.options) {
    AppendRow(help, LabelOf(option), option.help, command.help_column);
  }
  // These two rows repeat shared options by hand, since what --quiet does differs by command; a
  // new shared option does not appear here by itself.
  AppendRow(help, "-q, --quiet", command.quiet_help, command.help_column);
  AppendRow(help, "-h, --help", "show this help", command.help_column);
  return help;
}

}  // namespace vexmora::cli
