// What several commands say the same way: failures and warnings on stderr, and the
// closing checksum record in words and in JSON.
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

// "vexmora-cli: PATH: MESSAGE" on stderr; returns kExitFailure.
int Failure(std::string_view path, std::string_view message);
// The same for a job's failure, with its reason as FailureReason gives it: PATH the file it
// concerns, else the command's first file, and the command's note for a short read of one.
int JobFailure(const FileError& error, const Invocation& run);
// "vexmora-cli: PATH: warning: WARNING" on stderr, one line each.
void Warn(std::string_view path, const std::vector<std::string>& warnings);
// How a job that --strict may stop ends, after what it prints once written: its warnings
// for the command's file, then 0; or, where it wrote nothing, kStrictStop and kExitFailure.
int WarningsAndStatus(const Invocation& run, const std::vector<std::string>& warnings, bool written);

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
