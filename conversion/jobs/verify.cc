#include "conversion/jobs/verify.h"

#include <cstring>
#include <utility>

#include "conversion/base/wording.h"
#include "conversion/format/flash_file.h"
#include "conversion/format/record_check.h"
#include "conversion/format/records.h"
#include "conversion/io/line_reader.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {
namespace verify_internal {

// A Record64 line with no problem to report: sound, and its data cannot run past FFFFFFFF,
// as that of one that starts at FFFFFFxx, or at 00000000 right after data up to FFFFFFFF, may.
inline bool PassesInPlace(const char* record) {
  if (!IsSoundRecord64(record)) return false;
  std::uint64_t address;
  std::memcpy(&address, record + kAddressOffset, 8);
  constexpr std::uint64_t kLowerFfffff = 0x666666666666;  // "ffffff"
  constexpr std::uint64_t kZeros = 0x3030303030303030;    // "00000000"
  return ((address | 0x2020202020202020) & 0xFFFFFFFFFFFF) != kLowerFfffff && address != kZeros;
}

// One reading of a flash file, every record checked.
class Verifier {
 public:
  Verifier(const std::string& path, const ProgressSink& progress, const ReadingOptions& options)
      : flash_(path, progress, options.buffer_size), listed_problems_(options.listed_problems) {}

  VerifyResult Run() {
    // Every other line goes the general way, which looks.
    const auto take_record = [this](const char* record, std::uint64_t) { return TakeRecord(record); };
    const auto handle = [this](const LinePiece& piece, std::uint64_t line) { Handle(piece, line); };
    flash_.ReadText(take_record, handle);
    CheckClosing();
    flash_.Finish();
    return std::move(result_);
  }

 private:
  bool TakeRecord(const char* record) {
    if (!PassesInPlace(record)) return false;
    at_top_ = false;
    return true;
  }

  void Handle(const LinePiece& piece, std::uint64_t line) {
    if (piece.starts_line) check_.Start();
    check_.Feed(piece.text);
    const LineHead& head = flash_.scan().line_head();
    // An empty line is no record.
    if (!piece.ends_line || head.length() == 0) return;
    if (check_.Finish(problem_)) {
      Report(line);
    } else if (head.kind() == RecordKind::kData) {
      CheckDataEnd(head, line);
      return;
    }
    if (head.kind() != RecordKind::kOther) at_top_ = false;
  }

  // A sound data record: its data must not run past FFFFFFFF, nor start again at 00000000
  // right after data up to FFFFFFFF.
  void CheckDataEnd(const LineHead& head, std::uint64_t line) {
    const std::uint32_t address = EightHexDigitsValue(head.head().data() + kAddressOffset);
    const std::uint64_t bytes = DataByteCount(head.length());
    const std::uint64_t end = address + bytes;
    if (end > kAddressSpace || (bytes > 0 && address == 0 && at_top_)) {
      problem_.what = "data runs past FFFFFFFF";
      problem_.expected = "no data past FFFFFFFF";
      problem_.found = end > kAddressSpace ? Counted(bytes, "byte", "bytes") + " from " + HexDigits(address, 8)
                                           : "00000000 right after data up to FFFFFFFF";
      Report(line);
    }
    if (bytes > 0) at_top_ = end == kAddressSpace;
  }

  // The last record must be the checksum record, and its sum that of the file before it.
  void CheckClosing() {
    const ClosingRecord closing = flash_.Closing();
    const LastRecord& last = flash_.last();
    if (!closing.present) {
      problem_.what = "no closing checksum record: not an assembled flash file";
      problem_.expected.clear();
      problem_.found.clear();
      if (last.seen()) {
        problem_.found = std::string(last.head());
        if (last.length() > last.head().size()) problem_.found += "...";
      }
      Report(last.seen() ? last.line() : flash_.scan().line() + 1);
    } else if (closing.sum_readable && closing.sum != closing.recorded_sum) {
      problem_.what = "16-bit sum wrong";
      problem_.expected = HexDigits(closing.sum, 4);
      problem_.found = HexDigits(closing.recorded_sum, 4);
      Report(last.line());
    }
  }

  void Report(std::uint64_t line) {
    ++result_.problem_count;
    if (result_.problems.size() < listed_problems_) {
      problem_.line = line;
      result_.problems.push_back(problem_);
    }
  }

  FlashReading flash_;
  std::size_t listed_problems_;
  VerifyResult result_;
  RecordProblem problem_;  // the one at hand
  RecordCheck check_;
  bool at_top_ = false;  // the group's last data record ended at FFFFFFFF
};

}  // namespace verify_internal

VerifyResult VerifyFlashFile(const std::string& path, const ProgressSink& progress,
                             const ReadingOptions& options) {
  return verify_internal::Verifier(path, progress, options).Run();
}

}  // namespace vexmora
