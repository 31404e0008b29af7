#include "conversion/jobs/verify.h"

#include <cstring>

#include "conversion/base/wording.h"
#include "conversion/format/flash_file.h"
#include "conversion/format/record_check.h"
#include "conversion/format/record_kernels.h"
#include "conversion/format/records.h"
#include "conversion/io/line_reader.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {

VerifyResult VerifyFlashFile(const std::string& path, const ProgressSink& progress,
                             const ReadingOptions& options) {
  FlashReading flash(path, progress, options.buffer_size);
  flash.meter().Send(0);
  TextScan& scan = flash.scan();

  VerifyResult result;
  VerifyProblem problem;
  const auto report = [&](std::uint64_t line) {
    ++result.problem_count;
    if (result.problems.size() < options.listed_problems) {
      problem.line = line;
      result.problems.push_back(problem);
    }
  };

  RecordCheck check;
  bool at_top = false;  // the group's last data record ended at FFFFFFFF
  // A sound record has no problem to report, unless its data runs past FFFFFFFF: one that
  // starts at FFFFFFxx or at 00000000 goes the general way, which looks. So does any other line.
  const auto take_record = [&](const char* record, std::uint64_t) {
    if (!IsSoundFullDataRecord(record)) return false;
    std::uint64_t address;
    std::memcpy(&address, record + 4, 8);
    constexpr std::uint64_t kLowerFfffff = 0x666666666666;  // "ffffff"
    constexpr std::uint64_t kZeros = 0x3030303030303030;    // "00000000"
    if (((address | 0x2020202020202020) & 0xFFFFFFFFFFFF) == kLowerFfffff || address == kZeros) {
      return false;
    }
    at_top = false;
    return true;
  };
  const auto handle = [&](const LinePiece& piece, std::uint64_t line) {
    if (piece.starts_line) check.Start();
    check.Feed(piece.text);
    const LineHead& head = scan.line_head();
    // An empty line is no record.
    if (!piece.ends_line || head.length() == 0) return;
    if (check.Finish(problem)) {
      report(line);
    } else if (head.kind() == RecordKind::kData) {
      // Sound: eight address digits, then the data and the checksum.
      const std::uint32_t address = EightHexDigitsValue(head.head().data() + 4);
      const std::uint64_t bytes = (head.length() - 14) / 2;
      const std::uint64_t end = address + bytes;
      if (end > kAddressSpace || (bytes > 0 && address == 0 && at_top)) {
        problem.what = "data runs past FFFFFFFF";
        problem.expected = "no data past FFFFFFFF";
        problem.found = end > kAddressSpace
                            ? Counted(bytes, "byte", "bytes") + " from " + HexDigits(address, 8)
                            : "00000000 right after data up to FFFFFFFF";
        report(line);
      }
      if (bytes > 0) at_top = end == kAddressSpace;
      return;
    }
    if (head.kind() != RecordKind::kOther) at_top = false;
  };
  while (scan.Step(take_record, handle)) {
  }
  const std::uint64_t lines = scan.line();

  const ClosingRecord closing = flash.Closing();
  const LastRecord& last = flash.last();
  if (!closing.present) {
    problem.what = "no closing checksum record: not an assembled flash file";
    problem.expected.clear();
    problem.found.clear();
    if (last.seen()) {
      problem.found = std::string(last.head());
      if (last.length() > last.head().size()) problem.found += "...";
    }
    report(last.seen() ? last.line() : lines + 1);
  } else if (closing.sum_readable && closing.sum != closing.recorded_sum) {
    problem.what = "16-bit sum wrong";
    problem.expected = HexDigits(closing.sum, 4);
    problem.found = HexDigits(closing.recorded_sum, 4);
    report(last.line());
  }
  flash.Finish();
  return result;
}

}  // namespace vexmora
