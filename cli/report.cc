#include "report.h"

#include <algorithm>

#include "command.h"
#include "console.h"
#include "conversion/format/records.h"
#include "conversion/jobs/failure_text.h"
#include "conversion/reading/summary.h"
#include "json.h"

namespace vexmora::cli {

std::string_view KindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kUsage: return "usage";
    case FailureKind::kFile: return "file";
    case FailureKind::kNotVerified: return "not_verified";
    case FailureKind::kStrict: return "strict";
    case FailureKind::kNoMatch: return "no_match";
    case FailureKind::kInternal: return "internal";
  }
  return "";
}

int FailureLine(std::string_view path, std::string_view message) {
  // A usage error concerns no file.
  const std::string where = path.empty() ? std::string() : std::string(path) + ": ";
  Write(stderr, "vexmora-cli: " + where + std::string(message) + "\n");
  return kExitFailure;
}

void WriteError(JsonWriter& json, const FailureReport& failure) {
  json.Key("error").BeginObject()
      .Key("path").StringOrNull(!failure.path.empty(), failure.path)
      .Key("message").String(failure.message)
      .Key("kind").String(KindName(failure.kind))
      .EndObject();
}

int Failure(bool json, const FailureReport& failure) {
  FailureLine(failure.path, failure.message);
  if (json) {
    JsonWriter document;
    document.BeginObject(JsonWriter::Layout::kBlock);
    WriteError(document, failure);
    Write(stdout, document.EndObject().Take());
  }
  return failure.kind == FailureKind::kUsage ? kExitUsage : kExitFailure;
}

int Failure(const Invocation& run, std::string_view path, std::string_view message, FailureKind kind) {
  return Failure(run.Has("--json"), {std::string(path), std::string(message), kind});
}

FailureReport JobFailureReport(const FileError& error, const Invocation& run, const std::string& file) {
  const std::string& path = error.path().empty() ? file : error.path();
  const bool given = std::find(run.files.begin(), run.files.end(), path) != run.files.end();
  return {path, FailureReason(error, path, given ? run.command->short_read_note : std::string_view()),
          FailureKind::kFile};
}

int JobFailure(const FileError& error, const Invocation& run) {
  return Failure(run.Has("--json"), JobFailureReport(error, run, run.file()));
}

void Warn(std::string_view path, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    Write(stderr, "vexmora-cli: " + std::string(path) + ": warning: " + warning + "\n");
  }
}

int WarningsAndStatus(const Invocation& run, const std::vector<std::string>& warnings, bool written) {
  Warn(run.file(), warnings);
  return written ? 0 : FailureLine(run.file(), kStrictStop);
}

void WriteStrictStop(JsonWriter& json, const Invocation& run) {
  WriteError(json, {run.file(), std::string(kStrictStop), FailureKind::kStrict});
}

void Waiting(const std::string& folder) {
  // An empty folder name means the current folder and is shown as ".".
  Write(stderr, "vexmora-cli: " + (folder.empty() ? std::string(".") : folder) +
                    ": waiting for another job in this folder\n");
}

// Presence and readability are tested first, because the sums mean something only after both.
std::string ChecksumRecordText(const ClosingRecord& closing, SumWording wording) {
  if (!closing.present) return "missing";
  if (!closing.sum_readable) return "its sum is not hex";
  const std::string recorded = HexDigits(closing.recorded_sum, 4);
  if (closing.matches()) {
    return recorded + (wording == SumWording::kFull ? ", matches the 16-bit sum" : ", matches");
  }
  return recorded + ", does not match the 16-bit sum " + HexDigits(closing.sum, 4);
}

void WriteChecksumRecord(JsonWriter& json, const ClosingRecord& closing) {
  // An unreadable sum makes both sums null, yet "matches" is still a bool as long as the record is
  // present.
  const bool readable = closing.present && closing.sum_readable;
  json.BeginObject()
      .Key("present").Bool(closing.present)
      .Key("recorded_sum").StringOrNull(readable, HexDigits(closing.recorded_sum, 4))
      .Key("sum").StringOrNull(readable, HexDigits(closing.sum, 4))
      .Key("matches");
  // Without the record there is nothing to match or not.
  if (closing.present) {
    json.Bool(closing.matches());
  } else {
    json.Null();
  }
  json.EndObject();
}

}  // namespace vexmora::cli
