#include "diff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "file_io.h"
#include "flash_file.h"
#include "line_reader.h"
#include "findings.h"
#include "records.h"
#include "text_scan.h"

namespace vexmora {
namespace {

// Decoded bytes of one part on their way to the comparison; one stretch of text's worth.
class ByteQueue {
 public:
  std::uint8_t* Reserve(std::size_t size) {
    if (capacity_ - end_ < size) MakeRoom(size);
    return data_.get() + end_;
  }
  void Advance(std::size_t size) noexcept { end_ += size; }
  const std::uint8_t* data() const noexcept { return data_.get() + begin_; }
  std::size_t size() const noexcept { return end_ - begin_; }
  bool empty() const noexcept { return begin_ == end_; }
  void Drop(std::size_t size) noexcept {
    begin_ += size;
    if (begin_ == end_) begin_ = end_ = 0;
  }

 private:
  void MakeRoom(std::size_t size) {
    const std::size_t held = end_ - begin_;
    if (capacity_ - held < size) {
      std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
      while (capacity - held < size) capacity *= 2;
      std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[capacity]);
      if (held > 0) std::memcpy(data.get(), data_.get() + begin_, held);
      data_ = std::move(data);
      capacity_ = capacity;
    } else if (held > 0) {
      std::memmove(data_.get(), data_.get() + begin_, held);
    }
    begin_ = 0;
    end_ = held;
  }

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// One flash file read by the split job's rules, a stretch at a time: the data bytes of
// its current part wait in a queue, and a part that has ended stays ended until the
// other file has caught up with it (NextPart).
class Side {
 public:
  Side(const std::string& path, std::size_t buffer_size)
      : path_(path), flash_(path, no_progress_, buffer_size) {}

  std::uint64_t size() const noexcept { return flash_.input().size; }
  const char* header() const noexcept { return flash_.input().header.get(); }

  void Step() {
    took_run_ = false;
    has_piece_ = false;
    auto take = [this](const char* record, std::uint64_t line) { return TakeRecord(record, line); };
    auto handle = [this](const LinePiece& piece, std::uint64_t line) { Handle(piece, line); };
    bool more = false;
    try {
      more = flash_.scan().Step(take, handle);
    } catch (const FileError& error) {
      // A data pair that is not hex names no file; with two files read, say which.
      if (!error.path().empty()) throw;
      throw FileError(error.what(), path_);
    }
    if (!more) part_ended_ = text_ended_ = true;
  }

  // Whole data records of 64 bytes, as written, can be taken from the window in place.
  bool AtRecordRun() const noexcept {
    return builder_.parts().has_data() && !in_line_ && !part_ended_ && queue_.empty();
  }
  std::string_view Window() { return flash_.scan().Window(kMaxDataRecordSize); }
  // `records` records following each other from `first_address`, `size` bytes of the
  // window with their line ends, taken by the caller.
  void TookRecords(std::string_view window, std::size_t size, std::uint64_t records,
                   std::uint32_t first_address, std::uint64_t byte_sum, const char* last_record) {
    builder_.FullDataRecords(window.data(), first_address, records, flash_.scan().line() + 1);
    flash_.scan().Took(size, records, byte_sum, last_record);
    part_bytes_ += records * kMaxRecordData;
  }

  void NextPart() {
    part_ended_ = false;
    part_bytes_ = 0;
    ++paired_parts_;
  }

  ByteQueue& queue() noexcept { return queue_; }
  // Offset in the part of the first byte waiting in the queue.
  std::uint64_t queue_offset() const noexcept { return part_bytes_ - queue_.size(); }
  bool part_ended() const noexcept { return part_ended_; }
  // The part is ended and every byte of it compared.
  bool part_done() const noexcept { return part_ended_ && queue_.empty(); }
  bool text_ended() const noexcept { return text_ended_; }

  DiffPart Part() const {
    // A part ended by a group start record is the tracker's last ended one.
    const std::string& address = part_ended_ && !text_ended_ ? builder_.parts().ended().first_address : builder_.parts().address();
    DiffPart part;
    part.present = true;
    part.address = address;
    part.placed = !address.empty() && ParseHexDigits(address, part.address_value);
    part.bytes = part_bytes_;
    return part;
  }

  DiffFile File() const {
    DiffFile file;
    file.path = path_;
    file.size = flash_.input().size;
    file.parts = paired_parts_;
    file.other_lines = builder_.other_lines();
    file.closing = flash_.Closing();
    return file;
  }

  // What the last Step read, for telling whether two files read alike.
  bool took_run() const noexcept { return took_run_; }
  const LinePiece* piece() const noexcept { return has_piece_ ? &last_piece_ : nullptr; }
  std::uint64_t consumed() const noexcept { return flash_.scan().consumed(); }
  std::uint64_t line_end_sum() const noexcept { return flash_.scan().line_end_sum(); }

 private:
  bool TakeRecord(const char* record, std::uint64_t line) {
    // The first data record of a part goes the general way, which gives the part its address.
    if (!builder_.parts().has_data()) return false;
    if (!DecodeFullDataRecord(record, queue_.Reserve(kMaxRecordData))) return false;
    builder_.FullDataRecords(record, EightHexDigitsValue(record + 4), 1, line);
    queue_.Advance(kMaxRecordData);
    part_bytes_ += kMaxRecordData;
    took_run_ = true;
    return true;
  }

  void Handle(const LinePiece& piece, std::uint64_t line) {
    last_piece_ = piece;
    has_piece_ = true;
    in_line_ = !piece.ends_line;
    if (piece.starts_line) pairs_.Reset();
    if (flash_.scan().line_head().kind() == RecordKind::kData) pairs_.Feed(piece.text);
    if (piece.ends_line && builder_.Line(flash_.scan().line_head(), line) == PartChange::kNextPart) {
      part_ended_ = true;
    }
  }

  void AppendPairs(const char* hex, std::size_t pairs) {
    if (pairs == 0) return;
    DecodeHexPairs(hex, pairs, queue_.Reserve(pairs));
    queue_.Advance(pairs);
    part_bytes_ += pairs;
  }

  std::string path_;
  // Both files' progress is the diff's own.
  const ProgressSink no_progress_;
  FlashReading flash_;

  // Where the split job's reading stands.
  SummaryBuilder builder_;
  bool part_ended_ = false;
  bool text_ended_ = false;
  std::uint64_t part_bytes_ = 0;  // decoded so far, those in the queue included
  unsigned paired_parts_ = 1;

  // A line that comes in pieces.
  bool in_line_ = false;
  struct AppendToQueue {
    Side* side;
    void operator()(const char* hex, std::size_t pairs) const { side->AppendPairs(hex, pairs); }
  };
  HexPairStream<AppendToQueue> pairs_{AppendToQueue{this}};

  ByteQueue queue_;
  bool took_run_ = false;
  bool has_piece_ = false;
  LinePiece last_piece_;
};

// The differing stretches of one part become ranges, merged when fewer than
// kRangeMergeGap equal bytes lie between them.
class RangeTracker {
 public:
  RangeTracker(PartDiff& diff, std::size_t listed) : diff_(diff), listed_(listed) {}

  // Bytes `first` to `last` hold `count` differing bytes, with fewer than
  // kRangeMergeGap equal bytes between any two of them.
  void Note(std::uint64_t first, std::uint64_t last, std::uint64_t count) {
    diff_.differing_bytes += count;
    if (open_ && first - open_range_.last - 1 < kRangeMergeGap) {
      open_range_.last = last;
      open_range_.differing_bytes += count;
      return;
    }
    Close();
    open_ = true;
    open_range_ = {first, last, count};
  }

  void Close() {
    if (!open_) return;
    open_ = false;
    ++diff_.range_count;
    if (diff_.ranges.size() < listed_) diff_.ranges.push_back(open_range_);
  }

 private:
  PartDiff& diff_;
  std::size_t listed_;
  bool open_ = false;
  DiffRange open_range_;
};

// Notes where `size` bytes at part offset `offset` differ.
void CompareBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size,
                  std::uint64_t offset, RangeTracker& ranges) {
  if (std::memcmp(a, b, size) == 0) return;
  // Within 16 bytes any two differing bytes fall in one range.
  constexpr std::size_t kChunk = 16;
  for (std::size_t i = 0; i < size; i += kChunk) {
    const std::size_t n = size - i < kChunk ? size - i : kChunk;
    if (std::memcmp(a + i, b + i, n) == 0) continue;
    std::size_t first = n;
    std::size_t last = 0;
    std::uint64_t count = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (a[i + j] == b[i + j]) continue;
      if (first == n) first = j;
      last = j;
      ++count;
    }
    ranges.Note(offset + i + first, offset + i + last, count);
  }
}

class Diff {
 public:
  Diff(const std::string& path_a, const std::string& path_b, DiffSink& sink,
       const ProgressSink& progress, const DiffOptions& options)
      : a_(path_a, options.buffer_size),
        b_(path_b, options.buffer_size),
        sink_(sink),
        options_(options),
        meter_(a_.size() + b_.size(), progress) {}

  DiffSummary Run() {
    meter_.Send(0);
    identical_ = a_.size() == b_.size();
    const HeaderDiff header = CompareHeaders();
    summary_.header_same = header.same();
    summary_.header_differing_bytes = header.differing_bytes;
    sink_.Header(header);
    if (!header.same() && options_.stop_at_first_difference) {
      summary_.stopped_early = true;
    } else {
      ReadParts();
    }
    summary_.identical = identical_ && header.same() && !summary_.stopped_early &&
                         a_.line_end_sum() == b_.line_end_sum();
    summary_.a = a_.File();
    summary_.b = b_.File();
    meter_.Update(a_.size() + b_.size());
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

  void ReadParts() {
    bool in_a = true;
    bool in_b = true;
    for (unsigned number = 1;; ++number) {
      PartDiff diff;
      diff.number = number;
      if (in_a && in_b) {
        CompareParts(diff);
      } else {
        // The other file has no part of this number.
        identical_ = false;
        Side& side = in_a ? a_ : b_;
        if (options_.stop_at_first_difference) summary_.stopped_early = true;
        const std::uint64_t bytes = summary_.stopped_early ? 0 : Drain(side);
        (in_a ? diff.a : diff.b) = side.Part();
        (in_a ? diff.removed_bytes : diff.added_bytes) = bytes;
      }
      Tally(diff);
      if (summary_.stopped_early) return;
      sink_.Part(diff);
      if (options_.stop_at_first_difference && !diff.same()) {
        summary_.stopped_early = true;
        return;
      }
      in_a = in_a && !a_.text_ended();
      in_b = in_b && !b_.text_ended();
      if (!in_a && !in_b) return;
      if (in_a) a_.NextPart();
      if (in_b) b_.NextPart();
    }
  }

  void CompareParts(PartDiff& diff) {
    RangeTracker ranges(diff, options_.listed_ranges);
    for (;;) {
      if (a_.queue().empty() && b_.queue().empty() && !a_.part_ended() && !b_.part_ended()) {
        // Both read on together, so texts that are the same stay in step.
        if (!TakeSameRecords()) {
          a_.Step();
          b_.Step();
          CheckSteps();
        }
        if (a_.line_end_sum() != b_.line_end_sum()) identical_ = false;
      } else {
        identical_ = false;
        if (a_.queue().empty() && !a_.part_ended()) a_.Step();
        if (b_.queue().empty() && !b_.part_ended()) b_.Step();
      }
      const std::size_t n = std::min(a_.queue().size(), b_.queue().size());
      if (n > 0) {
        CompareBytes(a_.queue().data(), b_.queue().data(), n, a_.queue_offset(), ranges);
        a_.queue().Drop(n);
        b_.queue().Drop(n);
        if (options_.stop_at_first_difference && diff.differing_bytes > 0) {
          ranges.Close();
          summary_.stopped_early = true;
          return;
        }
      }
      UpdateProgress();
      if (a_.part_done() || b_.part_done()) break;
    }
    ranges.Close();
    // The rest of the longer part.
    if (!a_.part_done()) diff.removed_bytes = Drain(a_);
    if (!b_.part_done()) diff.added_bytes = Drain(b_);
    diff.a = a_.Part();
    diff.b = b_.Part();
    if (!diff.a.address.empty() && !diff.b.address.empty()) {
      diff.address_differs = diff.a.placed && diff.b.placed
                                 ? diff.a.address_value != diff.b.address_value
                                 : diff.a.address != diff.b.address;
    }
  }

  // Runs of data records of 64 bytes whose text is the same in both files, line ends
  // aside, are taken from both read buffers at once, checked as the split would take
  // them, not decoded.
  bool TakeSameRecords() {
    if (!a_.AtRecordRun() || !b_.AtRecordRun()) return false;
    const std::string_view a = a_.Window();
    const std::string_view b = b_.Window();
    const SameRecordRun run = SameDataRecordRun(a.data(), std::min(a.size(), kRunSize), b.data(),
                                                std::min(b.size(), kRunSize));
    if (run.records == 0) return false;
    if (!run.same_line_ends) identical_ = false;
    a_.TookRecords(a, run.a_bytes, run.records, run.first_address, run.a_sum, LastLine(a, run.a_bytes));
    b_.TookRecords(b, run.b_bytes, run.records, run.first_address, run.b_sum, LastLine(b, run.b_bytes));
    return true;
  }

  // The last of the record lines that fill the first `size` bytes of `text`.
  static const char* LastLine(std::string_view text, std::size_t size) {
    const std::size_t end = text[size - 1] == '\n' && text[size - 2] == '\r' ? 2 : 1;
    return text.data() + size - end - kFullDataRecordLength;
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

  // Reads the rest of a part and returns how many bytes it held.
  std::uint64_t Drain(Side& side) {
    std::uint64_t bytes = side.queue().size();
    side.queue().Drop(side.queue().size());
    while (!side.part_ended()) {
      side.Step();
      bytes += side.queue().size();
      side.queue().Drop(side.queue().size());
      UpdateProgress();
    }
    return bytes;
  }

  void Tally(const PartDiff& diff) {
    if (diff.same()) return;
    ++summary_.parts_differ;
    summary_.differing_bytes += diff.differing_bytes;
    summary_.ranges += diff.range_count;
    summary_.added_bytes += diff.added_bytes;
    summary_.removed_bytes += diff.removed_bytes;
  }

  void UpdateProgress() { meter_.Update(a_.consumed() + b_.consumed()); }

  Side a_;
  Side b_;
  DiffSink& sink_;
  const DiffOptions& options_;
  ProgressMeter meter_;
  DiffSummary summary_;
  bool identical_ = false;
};

}  // namespace

DiffSummary DiffFlashFiles(const std::string& path_a, const std::string& path_b, DiffSink& sink,
                           const ProgressSink& progress, const DiffOptions& options) {
  return Diff(path_a, path_b, sink, progress, options).Run();
}

}  // namespace vexmora
