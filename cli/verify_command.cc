// verify: every record of a flash file checked, and its closing 16-bit sum.
#include "command.h"
#include "console.h"
#include "conversion/base/wording.h"
#include "conversion/jobs/failure_text.h"
#include "conversion/jobs/verify.h"
#include "each_file.h"
#include "json.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

constexpr Option kVerifyOptions[] = {kJsonOption};

// One line per problem listed, "LINE: what, expected X, found Y", then a count of the rest.
std::string ProblemsText(const VerifyResult& result) {
  std::string text;
  for (const RecordProblem& problem : result.problems) {
    text += std::to_string(problem.line) + ": " + ProblemText(problem) + "\n";
  }
  const std::uint64_t rest = result.problem_count - result.problems.size();
  if (rest > 0) text += "and " + Counted(rest, "more problem", "more problems") + "\n";
  return text;
}

// {"ok", "problem_count", "problems": [{"line", "what", "expected", "found"}, ...]}, the
// problems the text lists, null where the text names no such value.
void WriteVerifyJson(JsonWriter& json, const VerifyResult& result) {
  json.Key("ok").Bool(result.ok())
      .Key("problem_count").Number(result.problem_count)
      .Key("problems").BeginArray(JsonWriter::Layout::kBlock);
  for (const RecordProblem& problem : result.problems) {
    json.BeginObject()
        .Key("line").Number(problem.line)
        .Key("what").String(problem.what)
        .Key("expected").StringOrNull(!problem.expected.empty(), problem.expected)
        .Key("found").StringOrNull(!problem.found.empty(), problem.found)
        .EndObject();
  }
  json.EndArray();
}

int VerifyFile(const Invocation& run, const FileTurn& turn) {
  const VerifyResult result = VerifyFlashFile(turn.path, turn.bar.sink());
  turn.bar.Erase();
  if (turn.json) WriteVerifyJson(*turn.json, result);
  if (result.ok()) {
    if (!run.Has("--quiet") && !turn.json) Write(stdout, "OK\n");
    return 0;
  }
  Write(stderr, ProblemsText(result));
  return turn.Fail("does not verify (" + Counted(result.problem_count, "problem", "problems") + ")",
                   FailureKind::kNotVerified);
}

// With --quiet nothing is printed on success, so no heading either.
int Verify(const Invocation& run, ProgressBar& bar) { return EachFile(run, bar, VerifyFile, run.Has("--quiet") ? Headings::kNone : Headings::kMany); }

}  // namespace

constinit const Command kVerifyCommand = {
    .name = "verify",
    .synopsis = "verify FLASHFILE... [--json]",
    .summary = "check every record and the closing 16-bit sum",
    .about =
        "usage: vexmora-cli verify [--quiet] FLASHFILE... [--json]\n"
        "\n"
        "Checks every record of the record text: a known type, hex digits only, an even\n"
        "length, the count field equal to the bytes that follow it, the record checksum;\n"
        "then that the last record is the checksum record and that its sum equals the\n"
        "16-bit sum of all bytes before it. Prints OK and exits 0 when all holds; otherwise\n"
        "prints one line per problem on stderr (LINE: what is wrong, expected X, found Y;\n"
        "LINE counted from the first line after the header), at most 20, and exits 1.\n"
        "Of several files each is checked, even after one that fails, in a section of its\n"
        "own headed \"==> FLASHFILE <==\"; it exits 1 when any fails.\n",
    .options = kVerifyOptions,
    .quiet_help = "no progress bar; print nothing on success",
    .exit_statuses = "0 all holds; 1 a problem found or a file that cannot be read; 2 a usage error",
    .help_column = 16,
    .file_name = "FLASHFILE",
    .more_files = true,
    .short_read_note = kShortFlashFile,
    .run = Verify,
};

}  // namespace vexmora::cli
