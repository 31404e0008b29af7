// One of the two files of a diff, read by the split job's rules a stretch at a time, its
// image bytes queued in file order for the comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/base/progress.h"
#include "conversion/format/records.h"
#include "conversion/io/line_reader.h"
#include "conversion/reading/image_queue.h"
#include "conversion/jobs/diff/layout_print.h"
#include "conversion/reading/summary.h"
#include "conversion/reading/text_scan.h"

namespace vexmora::diff_internal {

// It notes where each run of addresses starts in the file, and whether the records ascend:
// each one at or past the end of all before it.
class SideReader {
 public:
  SideReader(const std::string& path, std::size_t buffer_size)
      : path_(path), flash_(path, no_progress_, buffer_size), builder_(RunsKept::kAll) {}

  std::uint64_t size() const noexcept { return flash_.input().size; }
  const char* header() const noexcept { return flash_.input().header.get(); }

  // Reads the next stretch: a run of whole records, a line, or a piece of a long one.
  void Step();

  // Whole data records of 64 bytes, as written, can be taken from the window in place.
  bool AtRecordRun() const noexcept { return !in_line_ && !text_ended_ && queue_.empty(); }
  std::string_view Window() { return flash_.scan().Window(kMaxDataRecordSize); }
  // `records` records following each other from `first_address`, the first `size` bytes
  // of the window with their line ends, the same in the other file: not queued.
  void TookSameRecords(std::string_view window, std::size_t size, std::uint64_t records,
                       std::uint32_t first_address, std::uint64_t byte_sum, const char* last_record);

  ImageQueue& queue() noexcept { return queue_; }
  // From here on only where the records go is read, not their bytes.
  void LeaveBytes() noexcept {
    decode_ = false;
    queue_.Clear();
  }
  bool text_ended() const noexcept { return text_ended_; }
  bool ascends() const noexcept { return ascends_; }
  unsigned part() const noexcept { return builder_.parts().number(); }

  // What the last Step read, for telling whether two files read alike.
  bool took_run() const noexcept { return took_run_; }
  const LinePiece* piece() const noexcept { return has_piece_ ? &last_piece_ : nullptr; }
  std::uint64_t consumed() const noexcept { return flash_.scan().consumed(); }
  std::uint64_t line_end_sum() const noexcept { return flash_.scan().line_end_sum(); }

  // Once the text is read: what the split finds, and where each run starts in the file.
  FlashSummary Finish() {
    FlashSummary summary = builder_.Finish(kHeaderSize, flash_.Closing());
    flash_.Close();
    return summary;
  }
  const std::vector<std::uint64_t>& run_offsets() const noexcept { return run_offsets_; }
  LayoutPrint layout() const noexcept {
    LayoutPrint layout = layout_;
    layout.line_ends |= flash_.scan().line_end_kinds();
    return layout;
  }
  const std::string& path() const noexcept { return path_; }

 private:
  void Ascend(std::uint64_t address, std::uint64_t bytes) {
    if (address < high_) ascends_ = false;
    high_ = address + bytes;
  }
  bool TakeRecord(const char* record, std::uint64_t line);
  void Handle(const LinePiece& piece, std::uint64_t line);
  void StartLine(const LinePiece& piece);
  void AppendPairs(const char* hex, std::size_t pairs);

  std::string path_;
  const ProgressSink no_progress_;
  FlashReading flash_;
  SummaryBuilder builder_;
  bool text_ended_ = false;
  bool decode_ = true;
  bool ascends_ = true;
  std::uint64_t high_ = 0;  // the end of the data so far
  std::vector<std::uint64_t> run_offsets_;
  LayoutPrint layout_;

  // The line being read.
  bool in_line_ = false;
  char type_ = 0;
  bool placed_ = false;
  std::uint64_t address_ = 0;
  std::uint64_t line_bytes_ = 0;
  std::uint64_t line_offset_ = 0;
  HexPairStream<PairsTo<&SideReader::AppendPairs>> pairs_{{this}};
  std::vector<std::uint8_t> scratch_;

  ImageQueue queue_;
  bool took_run_ = false;
  bool has_piece_ = false;
  LinePiece last_piece_;
};

}  // namespace vexmora::diff_internal
