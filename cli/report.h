// What several commands say the same way: failures and warnings on stderr, failures in JSON
// too, and the closing checksum record in words and in JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexmora {
struct ClosingRecord;
class FileError;
}

namespace vexmora::cli {

class Invocation;
class JsonWriter;

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

inline constexpr std::string_view kStrictStop = "stopped by --strict: nothing written";

// What failed, as a JSON error document names it: one fixed word each, for scripts.
enum class FailureKind {
  kUsage,        // "usage": the command line (exit 2)
  kFile,         // "file": a file that cannot be read or written, is not what it should be, or is refused
  kNotVerified,  // "not_verified": verify found problems
  kStrict,       // "strict": --strict stopped the job before it wrote anything
  kNoMatch,      // "no_match": a file argument with * or ? that names no file (Windows)
  kInternal,     // "internal": anything else, such as memory running out
};
std::string_view KindName(FailureKind kind);

// A failure as it is said: the path it concerns and why.
struct FailureReport {
  std::string path;
  std::string message;
  FailureKind kind = FailureKind::kFile;
};

// "vexmora-cli: PATH: MESSAGE" on stderr ("vexmora-cli: MESSAGE" where PATH is empty);
// returns kExitFailure.
int FailureLine(std::string_view path, std::string_view message);
// The member "error": {"path": PATH, "message": MESSAGE, "kind": KIND}, PATH null where
// empty, into an open object.
void WriteError(JsonWriter& json, const FailureReport& failure);
// FailureLine, and with `json` the document {"error": ...} alone on stdout; returns
// kExitFailure (kExitUsage for a usage error).
int Failure(bool json, const FailureReport& failure);
// The same, with --json where the command line has it.
int Failure(const Invocation& run, std::string_view path, std::string_view message, FailureKind kind);
// A job's failure about `file`, its reason as FailureReason gives it: PATH the file it
// concerns, else `file`, and the command's note for a short read of one it was given.
FailureReport JobFailureReport(const FileError& error, const Invocation& run, const std::string& file);
// Failure of that report for the command's first file.
int JobFailure(const FileError& error, const Invocation& run);
// "vexmora-cli: PATH: warning: WARNING" on stderr, one line each.
void Warn(std::string_view path, const std::vector<std::string>& warnings);
// How a job that --strict may stop ends, after what it prints once written: its warnings
// for the command's file on stderr, then 0; or, where it wrote nothing, kStrictStop there
// and kExitFailure. A command's JSON document says the stop itself (WriteStrictStop).
int WarningsAndStatus(const Invocation& run, const std::vector<std::string>& warnings, bool written);
// The "error" member of a document whose job --strict stopped.
void WriteStrictStop(JsonWriter& json, const Invocation& run);

// "vexmora-cli: FOLDER: waiting for another job in this folder" on stderr, where a job
// waits for the folder's lock.
void Waiting(const std::string& folder);

enum class SumWording {
  kShort,  // "61E8, matches", beside another file's
  kFull,   // "61E8, matches the 16-bit sum"
};
// "missing", "its sum is not hex", or its sum and whether it matches the file's.
std::string ChecksumRecordText(const ClosingRecord& closing, SumWording wording);
// {"present", "recorded_sum", "sum", "matches"}, null where there is no such value.
void WriteChecksumRecord(JsonWriter& json, const ClosingRecord& closing);

}  // namespace vexmora::cli
