// The diff job: both files read side by side, their images compared as they come, and where
// the records of either do not ascend, both read again run by run in address order.
#include "conversion/jobs/diff.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "conversion/format/flash_file.h"
#include "conversion/format/records.h"
#include "conversion/reading/image_reader.h"
#include "conversion/jobs/diff/image_compare.h"
#include "conversion/jobs/diff/layout_print.h"
#include "conversion/jobs/diff/part_pairing.h"
#include "conversion/jobs/diff/side_reader.h"
#include "conversion/reading/summary.h"
#include "conversion/reading/text_scan.h"

namespace vexmora::diff_internal {

class Diff {
 public:
  Diff(const std::string& path_a, const std::string& path_b, DiffSink& sink,
       const ProgressSink& progress, const DiffOptions& options)
      : a_(path_a, options.buffer_size),
        b_(path_b, options.buffer_size),
        sink_(sink),
        options_(options),
        compared_(options.listed_ranges, options.stop_at_first_difference),
        total_(a_.size() + b_.size()),
        meter_(2 * total_, progress) {}

  DiffSummary Run() {
    meter_.Send(0);
    identical_ = a_.size() == b_.size();
    const HeaderDiff header = CompareHeaders();
    summary_.header_same = header.same();
    summary_.header_differing_bytes = header.differing_bytes;
    if (!header.same() && options_.stop_at_first_difference) {
      summary_.stopped_early = true;
      sink_.Header(header);
      return summary_;
    }
    ReadSideBySide();
    FlashSummary found_a = a_.Finish();
    FlashSummary found_b = b_.Finish();
    if (!a_.ascends() || !b_.ascends()) {
      summary_.one_pass = false;
      ReadRunByRun(found_a, found_b);
    } else if (differs_early_) {
      summary_.stopped_early = true;
    }
    if (summary_.stopped_early) {
      sink_.Header(header);
      return summary_;
    }
    summary_.identical = identical_ && header.same() && a_.line_end_sum() == b_.line_end_sum();
    summary_.a = File(a_, found_a);
    summary_.b = File(b_, found_b);
    WeighLayouts(found_a, found_b);
    sink_.Header(header);
    Report(found_a, found_b);
    meter_.Update(2 * total_);
    return summary_;
  }

 private:
  HeaderDiff CompareHeaders() const {
    HeaderDiff header;
    const auto* a = reinterpret_cast<const std::uint8_t*>(a_.header());
    const auto* b = reinterpret_cast<const std::uint8_t*>(b_.header());
    if (std::memcmp(a, b, kHeaderSize) == 0) return header;
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
      if (a[i] == b[i]) continue;
      ++header.differing_bytes;
      if (header.first.size() < options_.listed_header_bytes) {
        header.first.push_back({static_cast<std::uint32_t>(i), a[i], b[i]});
      }
    }
    return header;
  }

  // Both files at once; while the records of both ascend, their images are compared as
  // they come. Once one does not, the rest is read only for its runs (comparing_ false).
  void ReadSideBySide() {
    for (;;) {
      const bool a_waits = a_.queue().empty() && !a_.text_ended();
      const bool b_waits = b_.queue().empty() && !b_.text_ended();
      if (a_waits && b_waits) {
        // Both read on together, so texts that are the same stay in step.
        if (!TakeSameRecords()) {
          a_.Step();
          b_.Step();
          CheckSteps();
        }
        if (a_.line_end_sum() != b_.line_end_sum()) identical_ = false;
      } else if (a_waits || b_waits) {
        identical_ = false;
        (a_waits ? a_ : b_).Step();
      } else if (a_.queue().empty() && b_.queue().empty()) {
        break;
      }
      CompareQueued();
      meter_.Update(scale_ * (a_.consumed() + b_.consumed()));
    }
  }

  // What both files queued, compared while the records of both ascend, else dropped.
  void CompareQueued() {
    if (comparing_ && (!a_.ascends() || !b_.ascends())) {
      comparing_ = false;
      compared_.Reset();
      scale_ = 1;
    }
    if (comparing_) {
      if (!compared_.CompareFronts(a_.queue(), a_.text_ended(), b_.queue(), b_.text_ended())) {
        // For an answer only: the difference stands unless a later record goes back over
        // it, so the rest is read for that alone.
        comparing_ = false;
        differs_early_ = true;
        a_.LeaveBytes();
        b_.LeaveBytes();
      }
    } else {
      a_.queue().Clear();
      b_.queue().Clear();
    }
  }

  // Runs of data records of 64 bytes whose text is the same in both files, line ends
  // aside, are taken from both read buffers at once: the same bytes at the same addresses.
  bool TakeSameRecords() {
    if (!a_.AtRecordRun() || !b_.AtRecordRun()) return false;
    const std::string_view a = a_.Window();
    const std::string_view b = b_.Window();
    const SameRecordRun run = SameDataRecordRun(a.data(), std::min(a.size(), kRecord64RunSize), b.data(),
                                                std::min(b.size(), kRecord64RunSize));
    if (run.records == 0) return false;
    if (!run.same_line_ends) {
      identical_ = false;
      line_ends_differ_ = true;
    }
    if (comparing_) {
      compared_.Count(0, a_.part(), run.records * kMaxRecordData);
      compared_.Count(1, b_.part(), run.records * kMaxRecordData);
    }
    a_.TookSameRecords(a, run.a_bytes, run.records, run.first_address, run.a_sum, LastLine(a, run.a_bytes));
    b_.TookSameRecords(b, run.b_bytes, run.records, run.first_address, run.b_sum, LastLine(b, run.b_bytes));
    return true;
  }

  // The last of the record lines that fill the first `size` bytes of `text`.
  static const char* LastLine(std::string_view text, std::size_t size) {
    const std::size_t end = text[size - 1] == '\n' && text[size - 2] == '\r' ? 2 : 1;
    return text.data() + size - end - kRecord64Length;
  }

  // After both files took a step together: whether they read the same bytes. Files that
  // are the same take no runs here (TakeSameRecords took them) and read the same pieces.
  void CheckSteps() {
    if (!identical_) return;
    const LinePiece* a = a_.piece();
    const LinePiece* b = b_.piece();
    if (a_.took_run() || b_.took_run() || (a == nullptr) != (b == nullptr) ||
        a_.text_ended() != b_.text_ended()) {
      identical_ = false;
    } else if (a != nullptr && (a->starts_line != b->starts_line ||
                                a->ends_line != b->ends_line || a->text != b->text)) {
      identical_ = false;
    }
  }

  // The second reading of a file whose records do not ascend: both images run by run.
  void ReadRunByRun(const FlashSummary& found_a, const FlashSummary& found_b) {
    comparing_ = true;
    compared_.Reset();
    ImageReader a(a_.path(), RunPlaces(found_a), a_.run_offsets(), options_.buffer_size);
    ImageReader b(b_.path(), RunPlaces(found_b), b_.run_offsets(), options_.buffer_size);
    const std::uint64_t read = a_.consumed() + b_.consumed();
    for (;;) {
      const bool a_more = a.queue().empty() ? a.Fill() : true;
      const bool b_more = b.queue().empty() ? b.Fill() : true;
      if (!a_more && !b_more) break;
      if (!compared_.CompareFronts(a.queue(), !a_more, b.queue(), !b_more)) {
        summary_.stopped_early = true;
        return;
      }
      meter_.Update(read + a.consumed() + b.consumed());
    }
  }

  static DiffFile File(const SideReader& side, const FlashSummary& found) {
    DiffFile file;
    file.path = side.path();
    file.size = side.size();
    file.parts = static_cast<unsigned>(found.parts.size());
    file.other_lines = found.other_lines;
    file.closing = found.closing;
    file.warnings = Warnings(found);
    for (const PartSummary& part : found.parts) {
      if (!part.runs.empty()) file.group_starts.push_back(LowestAddress(part));
    }
    return file;
  }

  // Whether the same addresses open the groups, and where the files are not the same
  // bytes, how their layouts differ.
  void WeighLayouts(const FlashSummary& found_a, const FlashSummary& found_b) {
    std::vector<std::uint64_t> a = summary_.a.group_starts;
    std::vector<std::uint64_t> b = summary_.b.group_starts;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    summary_.group_starts_differ = a != b;
    if (summary_.identical) return;
    summary_.layout = CompareLayouts({a_.layout(), a_.ascends(), found_a, summary_.a.group_starts},
                                     {b_.layout(), b_.ascends(), found_b, summary_.b.group_starts},
                                     summary_.group_starts_differ, line_ends_differ_);
  }

  // Hands each pair of parts to the sink, by the lowest address it writes.
  void Report(const FlashSummary& found_a, const FlashSummary& found_b) {
    compared_.Finish();
    for (const PartDiff& pair : PairParts(found_a, found_b, compared_, options_.listed_ranges)) {
      if (!pair.same()) {
        ++summary_.parts_differ;
        summary_.differing_bytes += pair.differing_bytes;
        summary_.ranges += pair.range_count;
        summary_.added_bytes += pair.added_bytes;
        summary_.removed_bytes += pair.removed_bytes;
      }
      sink_.Part(pair);
    }
  }

  SideReader a_;
  SideReader b_;
  DiffSink& sink_;
  const DiffOptions& options_;
  ImageComparison compared_;
  std::uint64_t total_;
  ProgressMeter meter_;
  std::uint64_t scale_ = 2;  // the one reading counts twice; where there are two, once each
  DiffSummary summary_;
  bool identical_ = false;
  bool comparing_ = true;
  bool differs_early_ = false;  // for an answer only, a difference found in the one reading
  bool line_ends_differ_ = false;
};

}  // namespace vexmora::diff_internal

namespace vexmora {

DiffSummary DiffFlashFiles(const std::string& path_a, const std::string& path_b, DiffSink& sink,
                           const ProgressSink& progress, const DiffOptions& options) {
  return diff_internal::Diff(path_a, path_b, sink, progress, options).Run();
}

}  // namespace vexmora
