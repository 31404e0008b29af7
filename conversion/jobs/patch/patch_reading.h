// The patch's reading of the file: for each line, whether a change reaches it and how it is
// written again, the edits handed to the copy as they are decided.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/base/progress.h"
#include "conversion/format/flash_file.h"
#include "conversion/io/line_reader.h"
#include "conversion/jobs/patch.h"
#include "conversion/jobs/patch/change_plan.h"
#include "conversion/jobs/patch/change_sources.h"
#include "conversion/jobs/patch/changed_ranges.h"
#include "conversion/jobs/patch/crc_image.h"
#include "conversion/jobs/patch/edited_copy.h"
#include "conversion/jobs/patch/part_bytes.h"
#include "conversion/jobs/patch/record_edit.h"
#include "conversion/jobs/patch/record_runs.h"
#include "conversion/reading/part_tracker.h"
#include "conversion/reading/text_scan.h"

namespace vexmora::patch_internal {

class PatchReading {
 public:
  PatchReading(const std::string& path, FlashReading& flash, ChangePlan& plan, const std::vector<Source>& sources,
               std::size_t window, std::size_t listed_ranges)
      : path_(path), flash_(flash), plan_(plan), reader_(sources, window), part_(reader_, sources, window),
        tally_(listed_ranges) {}

  // Reads the file to its end, each edit to `copy` where it is set, the progress to `meter`
  // (with the copy's), the bytes each record leaves in a CRC's range to `crc` where it is
  // set; then refuses what was asked and cannot be done.
  void Read(EditedCopy* copy, ProgressMeter& meter, CrcImage* crc = nullptr);
  // What the reading found, the header block `header` (where set) counted in; hands on the
  // closing record's edit.
  PatchResult Result(const std::optional<std::string>& header);

  // The records ascended, and the tally holds the ranges.
  bool ascends() const noexcept { return runs_.ascends(); }
  const RangeTally& tally() const noexcept { return tally_; }
  std::vector<RecordRun> TakeRuns() { return runs_.TakeRuns(); }

 private:
  static constexpr std::uint64_t kNoLine = ~std::uint64_t{0};

  bool TakeRecord(const char* record, std::uint64_t line);
  void Handle(const LinePiece& piece, std::uint64_t line);
  void StartLine(const LinePiece& piece);
  void EndRecord(std::uint64_t line);
  // The record just read holds bytes a change reaches: written again where they differ.
  // True where it changed.
  bool Change(std::uint64_t line, std::uint64_t address, std::uint64_t bytes);
  void StartPart(unsigned number);
  void EndPart();
  void Hand(Edit edit) {
    if (copy_ != nullptr) copy_->Hand(std::move(edit));
  }
  // A data record with bytes where the image has them, and the end of a run: to the runs
  // kept, and to the CRC's.
  void Place(PlacedRecord record) {
    runs_.Placed(record);
    if (crc_ == nullptr) return;
    record.changed = record.bytes.Overlaps(crc_->over());
    crc_->runs().Placed(record);
  }
  void EndRun() {
    runs_.EndRun();
    if (crc_ != nullptr) crc_->runs().EndRun();
  }
  // A piece of a line whose data bytes go into the CRC's range, number `line`.
  void FeedCrc(std::string_view text, std::uint64_t line);
  void CrcPairs(const char* hex, std::size_t pairs);

  const std::string& path_;
  FlashReading& flash_;
  ChangePlan& plan_;
  SourceReader reader_;  // the files of changes, for this reading
  PartBytes part_;
  EditedCopy* copy_ = nullptr;
  CrcImage* crc_ = nullptr;

  // The part being read.
  PartTracker tracker_;
  bool started_ = false;
  unsigned part_number_ = 0;
  unsigned parts_seen_ = 0;

  // The line being read.
  std::uint64_t line_offset_ = 0;
  std::uint64_t latest_line_ = 0;  // where the latest line the reading met starts
  HeldLine held_;
  char type_ = 0;
  bool comparing_ = false;  // with the bytes its part's change gives
  // Its data bytes as they come, where they may be in the CRC's range.
  bool crc_line_ = false;
  std::uint64_t crc_address_ = 0;  // of its first data byte
  std::uint64_t crc_bytes_ = 0;    // so far
  HexPairStream<PairsTo<&PatchReading::CrcPairs>> crc_pairs_{{this}};

  // The last line that is not empty, where handled: the closing record, where it is one.
  std::uint64_t last_line_ = kNoLine;
  std::uint64_t last_length_ = 0;
  bool closing_lower_case_ = false;
  ClosingRecord closing_;

  // What changed.
  RunLog runs_;
  RangeTally tally_;  // while the records ascend
  std::uint64_t records_ = 0;
  std::int64_t delta_ = 0;  // what the edits add to the byte sum
};

}  // namespace vexmora::patch_internal
