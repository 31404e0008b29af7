// Commands that take many files, each read by itself (info, verify): one runner per file,
// and around it what every such command does alike: the headings, the failures, the JSON.
#pragma once

#include <string>
#include <string_view>

#include "report.h"

namespace vexmora::cli {

class Invocation;
class JsonWriter;
class ProgressBar;

// One file's turn: its path, the bar, and with --json the open object its document's
// members go into (null without --json).
struct FileTurn {
  const std::string& path;
  ProgressBar& bar;
  JsonWriter* json;

  // "vexmora-cli: PATH: MESSAGE" on stderr, and with --json the document's "error" member;
  // returns kExitFailure.
  int Fail(std::string_view message, FailureKind kind) const;
};

// Reads `turn.path` and prints what it found (its text, or its members into `turn.json`);
// returns its exit status. Throws FileError for a file that cannot be read.
using FileRunner = int (*)(const Invocation& run, const FileTurn& turn);

// Where a file's section on stdout starts with a heading, "==> NAME <==".
enum class Headings {
  kNone,    // never, as for a command that prints nothing on success
  kMany,    // where there is more than one file
  kAlways,  // for one file too, as where the text names its file for a later reading
};

// Runs `runner` for each of the command's files in turn; returns the highest status of
// them. With one file, what the runner prints is all there is (but for a kAlways heading),
// and a failure is said as main says one. With more, each file's section starts with its
// heading, and a blank line comes before the next; a file that fails is said on stderr and
// the next goes on.
// With --json one document: the runner's members in it, or for many files
// {"files": [{"path": NAME, members or "error"}, ...], "failed": FILES THAT FAILED}.
int EachFile(const Invocation& run, ProgressBar& bar, FileRunner runner, Headings headings);

// NAME as its heading shows it: as it stands, but where it holds a control character (a
// line end would pass for another heading) or starts with a quote, quoted with its bytes
// escaped, so no two names look the same.
std::string HeadingName(std::string_view name);

}  // namespace vexmora::cli
