#include "each_file.h"

#include <algorithm>
#include <exception>

#include "command.h"
#include "console.h"
#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "json.h"
#include "progress_bar.h"

namespace vexmora::cli {
namespace {

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// One file's run, its failure caught and said, in its entry too (after whatever the runner
// had begun there): its status.
int RunOne(const Invocation& run, const FileTurn& turn, FileRunner runner) {
  const std::size_t depth = turn.json ? turn.json->depth() : 0;
  FailureReport failure;
  try {
    return runner(run, turn);
  } catch (const FileError& error) {
    failure = JobFailureReport(error, run, turn.path);
  } catch (const std::exception& error) {
    failure = {turn.path, error.what(), FailureKind::kInternal};
  }
  turn.bar.Erase();
  FailureLine(failure.path, failure.message);
  if (turn.json) WriteError(turn.json->Unwind(depth), failure);
  return kExitFailure;
}

// One file as the command alone: its failure said as main says one.
int Single(const Invocation& run, ProgressBar& bar, FileRunner runner, Headings headings) {
  const std::string& path = run.file();
  if (!run.Has("--json")) {
    if (headings == Headings::kAlways) Write(stdout, "==> " + HeadingName(path) + " <==\n");
    return RunOne(run, {path, bar, nullptr}, runner);
  }
  JsonWriter json;
  json.BeginObject(JsonWriter::Layout::kBlock);
  const std::size_t depth = json.depth();
  int status = 0;
  try {
    status = runner(run, {path, bar, &json});
  } catch (const FileError& error) {
    bar.Erase();
    // What the runner began is dropped: the document is the failure alone.
    return JobFailure(error, run);
  } catch (const std::exception& error) {
    bar.Erase();
    return Failure(run, path, error.what(), FailureKind::kInternal);
  }
  Write(stdout, json.Unwind(depth).EndObject().Take());
  return status;
}

}  // namespace

int FileTurn::Fail(std::string_view message, FailureKind kind) const {
  FailureLine(path, message);
  if (json) WriteError(*json, {path, std::string(message), kind});
  return kExitFailure;
}

std::string HeadingName(std::string_view name) {
  if (!name.starts_with('\'') && std::none_of(name.begin(), name.end(), IsControl)) return std::string(name);
  return Quoted(Escaped(name));
}

int EachFile(const Invocation& run, ProgressBar& bar, FileRunner runner, Headings headings) {
  if (run.files.size() == 1) return Single(run, bar, runner, headings);
  int worst = 0;
  if (!run.Has("--json")) {
    for (std::size_t i = 0; i < run.files.size(); ++i) {
      const std::string& path = run.files[i];
      if (headings != Headings::kNone) Write(stdout, (i == 0 ? "==> " : "\n==> ") + HeadingName(path) + " <==\n");
      worst = std::max(worst, RunOne(run, {path, bar, nullptr}, runner));
    }
    return worst;
  }
  // Each file's entry printed once it is read, so a long run shows its progress.
  using Layout = JsonWriter::Layout;
  JsonWriter json;
  json.BeginObject(Layout::kBlock).Key("files").BeginArray(Layout::kBlock);
  std::uint64_t failed = 0;
  for (const std::string& path : run.files) {
    json.BeginObject(Layout::kBlock).Key("path").String(path);
    const std::size_t depth = json.depth();
    const FileTurn turn{path, bar, &json};
    const int status = RunOne(run, turn, runner);
    if (status != 0) ++failed;
    worst = std::max(worst, status);
    Write(stdout, json.Unwind(depth).EndObject().Take());
  }
  Write(stdout, json.EndArray().Key("failed").Number(failed).EndObject().Take());
  return worst;
}

}  // namespace vexmora::cli
