#include "conversion/reading/inspect.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/format/flash_file.h"
#include "conversion/format/records.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {
namespace inspect_internal {

// One reading of a flash file by the split job's rules, into a summary.
class Inspection {
 public:
  // Where each run starts goes into `run_offsets` where it is given.
  Inspection(const std::string& path, const ProgressSink& progress, const ReadingOptions& options,
             std::vector<std::uint64_t>* run_offsets = nullptr)
      : flash_(path, progress, options.buffer_size), run_offsets_(run_offsets) {}

  FlashSummary Run() {
    const auto take_record = [this](const char* record, std::uint64_t line) { return TakeRecord(record, line); };
    const auto handle = [this](const LinePiece& piece, std::uint64_t line) { Handle(piece, line); };
    flash_.ReadText(take_record, handle);
    flash_.Finish();
    return builder_.Finish(kHeaderSize, flash_.Closing());
  }

 private:
  // A record of hex digits only is taken whole; any other line goes the general way, where
  // the data pairs the split would decode are looked at.
  bool TakeRecord(const char* record, std::uint64_t line) {
    if (!IsHexRecord64(record)) return false;
    const std::uint64_t runs = builder_.parts().runs_made();
    builder_.Record64(record, EightHexDigitsValue(record + kAddressOffset), line);
    NoteRunStart(runs, record);
    return true;
  }

  void Handle(const LinePiece& piece, std::uint64_t line) {
    if (piece.starts_line) {
      if (run_offsets_ != nullptr) line_offset_ = flash_.scan().OffsetOf(piece.text.data());
      pairs_.Reset();
      pairs_hex_ = true;
      start_record_.clear();
    }
    const LineHead& head = flash_.scan().line_head();
    const RecordKind kind = head.kind();
    if (kind == RecordKind::kGroupStart) KeepStartRecord(piece.text);
    if (kind != RecordKind::kData) {
      if (!piece.ends_line) return;
      Line(head, line);
      if (kind == RecordKind::kGroupStart) {
        const bool whole = start_record_.size() <= kKeptStartRecord;
        if (!whole) start_record_.resize(kKeptStartRecord);
        builder_.GroupStartText(start_record_, whole, line);
      }
      return;
    }
    pairs_.Feed(piece.text);
    if (!piece.ends_line) return;
    if (!pairs_hex_) builder_.DataPairNotHex(line);
    Line(head, line);
  }

  // A whole line for the summary; a run it begins starts where the line does.
  void Line(const LineHead& head, std::uint64_t line) {
    const std::uint64_t runs = builder_.parts().runs_made();
    builder_.Line(head, line);
    if (run_offsets_ != nullptr && builder_.parts().runs_made() > runs) run_offsets_->push_back(line_offset_);
  }

  // A run begun by the record at `record` in the read buffer.
  void NoteRunStart(std::uint64_t runs_before, const char* record) {
    if (run_offsets_ != nullptr && builder_.parts().runs_made() > runs_before) {
      run_offsets_->push_back(flash_.scan().OffsetOf(record));
    }
  }

  // A group start record's line, as much of it as is kept and a character more.
  void KeepStartRecord(std::string_view text) {
    if (start_record_.size() > kKeptStartRecord) return;
    start_record_.append(text.substr(0, kKeptStartRecord + 1 - start_record_.size()));
  }

  void AppendPairs(const char* hex, std::size_t pairs) {
    if (pairs_hex_ && !AllHexDigits(hex, 2 * pairs)) pairs_hex_ = false;
  }

  FlashReading flash_;
  SummaryBuilder builder_{RunsKept::kAll};
  bool pairs_hex_ = true;  // the data pairs of the line so far
  HexPairStream<PairsTo<&Inspection::AppendPairs>> pairs_{{this}};
  std::string start_record_;
  std::vector<std::uint64_t>* run_offsets_;
  std::uint64_t line_offset_ = 0;  // of the line being read
};

}  // namespace inspect_internal

ImagePlan PlanImage(const std::string& path, const ProgressSink& progress, const ReadingOptions& options) {
  ImagePlan plan;
  plan.summary = inspect_internal::Inspection(path, progress, options, &plan.run_offsets).Run();
  return plan;
}

FlashSummary InspectFlashFile(const std::string& path, const ProgressSink& progress,
                              const ReadingOptions& options) {
  return inspect_internal::Inspection(path, progress, options).Run();
}

}  // namespace vexmora
