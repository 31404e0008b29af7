#include "conversion/jobs/diff.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <numeric>
#include <string_view>
#include <utility>

#include "conversion/base/last_writers.h"
#include "conversion/format/flash_file.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/io/line_reader.h"
#include "conversion/reading/summary.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {
namespace {

// Decoded bytes on their way to the comparison.
class ByteQueue {
 public:
  std::uint8_t* Reserve(std::size_t size) {
    if (capacity_ - end_ < size) MakeRoom(size);
    return data_.get() + end_;
  }
  void Advance(std::size_t size) noexcept { end_ += size; }
  void Unadvance(std::size_t size) noexcept { end_ -= size; }
  const std::uint8_t* data() const noexcept { return data_.get() + begin_; }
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

// Image bytes waiting to be compared: stretches of following addresses, each of one part.
class ImageQueue {
 public:
  struct Stretch {
    std::uint64_t address = 0;
    std::size_t size = 0;
    unsigned part = 0;
  };

  // Room for `size` bytes at `address`, to be written before the next call.
  std::uint8_t* Add(std::uint64_t address, std::size_t size, unsigned part) {
    std::uint8_t* out = bytes_.Reserve(size);
    bytes_.Advance(size);
    if (!stretches_.empty() && stretches_.back().part == part &&
        stretches_.back().address + stretches_.back().size == address) {
      stretches_.back().size += size;
    } else {
      stretches_.push_back({address, size, part});
    }
    return out;
  }
  // The last `size` bytes added are taken back.
  void TakeBack(std::size_t size) noexcept {
    bytes_.Unadvance(size);
    if ((stretches_.back().size -= size) == 0) stretches_.pop_back();
  }
  bool empty() const noexcept { return stretches_.empty(); }
  const Stretch& front() const noexcept { return stretches_.front(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  void Drop(std::size_t size) noexcept {
    bytes_.Drop(size);
    Stretch& front = stretches_.front();
    front.address += size;
    if ((front.size -= size) == 0) stretches_.pop_front();
  }
  void Clear() noexcept {
    while (!empty()) Drop(front().size);
  }

 private:
  ByteQueue bytes_;
  std::deque<Stretch> stretches_;
};

// The address of a data record of `type` whose line starts with `head`, if it is a number.
bool RecordAddress(std::string_view head, char type, std::uint64_t& address) {
  std::uint32_t value = 0;
  if (!DataRecordAddress(head, type, value)) return false;
  address = value;
  return true;
}

bool HasLowerCase(const char* text, std::size_t size) {
  unsigned seen = 0;
  // Lower-case letters alone have both 0x40 and 0x20 set among hex digits.
  for (std::size_t i = 0; i < size; ++i) seen |= (static_cast<unsigned char>(text[i]) & 0x60u) == 0x60u;
  return seen != 0;
}

// What a file's layout is, told apart where two files hold the same image.
struct LayoutPrint {
  unsigned kinds = 0;        // bit per data record type
  unsigned line_ends = 0;    // bits: CR LF, LF, lone CR
  bool lower_case = false;
  std::uint64_t records = 0;  // a sum over records, in any order
  std::uint64_t pairs = 0;    // a sum over records that follow each other
  std::uint64_t last = 0;

  static std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 31;
    x *= 0x7FB5D329728EA185ull;
    x ^= x >> 27;
    x *= 0x81DADEF4BC2DD44Dull;
    return x ^ (x >> 33);
  }
  static std::uint64_t Key(char type, std::uint64_t address, std::uint64_t bytes) {
    (void)type;  // told apart by `kinds`
    return Mix(address * 0x9E3779B97F4A7C15ull ^ (bytes << 40));
  }
  void Record(char type, std::uint64_t address, std::uint64_t bytes) {
    kinds |= 1u << (type - '0');
    const std::uint64_t key = Key(type, address, bytes);
    records += key;
    pairs += Mix(last * 31 + key);
    last = key;
  }
  // A run of records the other file holds alike at the same place: what it adds is the
  // same in both, so only where it meets the record before it is counted.
  void SameRun(std::uint64_t first_key, std::uint64_t last_key) {
    kinds |= 1u << 3;
    pairs += Mix(last * 31 + first_key);
    last = last_key;
  }
  void LineEnd(const char* end) {
    line_ends |= end[0] == '\n' ? 2u : end[1] == '\n' ? 1u : 4u;
  }
};

// One flash file read by the split job's rules, a stretch at a time, its image bytes
// queued in file order. It notes where each run of addresses starts in the file, and
// whether the records ascend: each one at or past the end of all before it.
class Side {
 public:
  Side(const std::string& path, std::size_t buffer_size)
      : path_(path), flash_(path, no_progress_, buffer_size), builder_(RunsKept::kAll) {}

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
    } catch (TextError& error) {
      // A data pair that is not hex names no file; with two files read, say which, and where.
      if (error.path().empty()) error.set_path(path_);
      if (error.place().line == 0) error.set_line(flash_.scan().line());
      throw;
    } catch (FileError& error) {
      if (error.path().empty()) error.set_path(path_);
      throw;
    }
    if (!more) text_ended_ = true;
  }

  // Whole data records of 64 bytes, as written, can be taken from the window in place.
  bool AtRecordRun() const noexcept { return !in_line_ && !text_ended_ && queue_.empty(); }
  std::string_view Window() { return flash_.scan().Window(kMaxDataRecordSize); }
  // `records` records following each other from `first_address`, the first `size` bytes
  // of the window with their line ends, the same in the other file: not queued.
  void TookSameRecords(std::string_view window, std::size_t size, std::uint64_t records,
                       std::uint32_t first_address, std::uint64_t byte_sum, const char* last_record) {
    Ascend(first_address, records * kMaxRecordData);
    const std::uint64_t runs = builder_.parts().runs_made();
    builder_.FullDataRecords(window.data(), first_address, records, flash_.scan().line() + 1);
    if (builder_.parts().runs_made() > runs) run_offsets_.push_back(flash_.scan().OffsetOf(window.data()));
    const std::uint64_t last = first_address + (records - 1) * kMaxRecordData;
    layout_.SameRun(LayoutPrint::Key('3', first_address, kMaxRecordData),
                    LayoutPrint::Key('3', last, kMaxRecordData));
    flash_.scan().Took(size, records, byte_sum, last_record);
  }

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

  bool TakeRecord(const char* record, std::uint64_t line) {
    const std::uint32_t address = EightHexDigitsValue(record + 4);
    if (!decode_) {
      if (!IsHexFullDataRecord(record)) return false;
    } else if (!DecodeFullDataRecord(record, queue_.Add(address, kMaxRecordData, part()))) {
      queue_.TakeBack(kMaxRecordData);
      return false;
    }
    Ascend(address, kMaxRecordData);
    const std::uint64_t runs = builder_.parts().runs_made();
    builder_.FullDataRecord(record, address, line);
    if (builder_.parts().runs_made() > runs) run_offsets_.push_back(flash_.scan().OffsetOf(record));
    layout_.Record('3', address, kMaxRecordData);
    layout_.LineEnd(record + kFullDataRecordLength);
    if (HasLowerCase(record + 2, kFullDataRecordLength - 2)) layout_.lower_case = true;
    took_run_ = true;
    return true;
  }

  void Handle(const LinePiece& piece, std::uint64_t line) {
    last_piece_ = piece;
    has_piece_ = true;
    in_line_ = !piece.ends_line;
    const LineHead& head = flash_.scan().line_head();
    if (piece.starts_line) {
      line_offset_ = flash_.scan().OffsetOf(piece.text.data());
      type_ = DataRecordType(head.head());
      placed_ = type_ != 0 && RecordAddress(head.head(), type_, address_);
      if (placed_) Ascend(address_, 0);
      line_bytes_ = 0;
      pairs_.Reset(4 + AddressDigits(type_));
    }
    if (type_ != 0) {
      pairs_.Feed(piece.text);
      if (HasLowerCase(piece.text.data(), piece.text.size())) layout_.lower_case = true;
    }
    if (!piece.ends_line) return;
    const std::uint64_t runs = builder_.parts().runs_made();
    if (type_ != 0 && placed_) {
      // The bytes are those the tracker counts for the record.
      Ascend(address_, line_bytes_);
      layout_.Record(type_, address_, line_bytes_);
    }
    builder_.Line(head, line);
    if (builder_.parts().runs_made() > runs) run_offsets_.push_back(line_offset_);
  }

  void AppendPairs(const char* hex, std::size_t pairs) {
    if (pairs == 0) return;
    if (!decode_) {
      // Only where the records go is wanted now.
    } else if (placed_) {
      DecodeHexPairs(hex, pairs, queue_.Add(address_ + line_bytes_, pairs, part()));
    } else {
      // Placed nowhere, but the split decodes them all the same.
      scratch_.resize(pairs);
      DecodeHexPairs(hex, pairs, scratch_.data());
    }
    line_bytes_ += pairs;
  }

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
  struct AppendToQueue {
    Side* side;
    void operator()(const char* hex, std::size_t pairs) const { side->AppendPairs(hex, pairs); }
  };
  HexPairStream<AppendToQueue> pairs_{AppendToQueue{this}};
  std::vector<std::uint8_t> scratch_;

  ImageQueue queue_;
  bool took_run_ = false;
  bool has_piece_ = false;
  LinePiece last_piece_;
};

// A run of one file, as the second reading needs it.
struct RunPlace {
  char kind = '3';
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::uint64_t records = 0;
  unsigned part = 0;
  std::uint64_t line = 0;  // of its first record
};

// A file whose records do not ascend, read again run by run in address order: of the
// addresses written more than once, the later record's bytes.
class RunReader {
 public:
  RunReader(const std::string& path, std::vector<RunPlace> runs,
            const std::vector<std::uint64_t>& offsets, std::size_t buffer_size)
      : path_(path), runs_(std::move(runs)), windows_(path, buffer_size) {
    // Each run was seen starting once in the first reading.
    if (offsets.size() != runs_.size()) throw std::logic_error("runs and their places disagree");
    cursors_.reserve(runs_.size());
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      cursors_.push_back({offsets[i], 0, runs_[i].first, runs_[i].line});
    }
    // Each run over what the runs before it wrote.
    LastWriters image;
    for (std::size_t i = 0; i < runs_.size(); ++i) image.Write(runs_[i].first, runs_[i].end, i);
    segments_.reserve(image.stretches().size());
    for (const auto& [first, stretch] : image.stretches()) segments_.push_back({first, stretch.end, stretch.run});
  }

  ImageQueue& queue() noexcept { return queue_; }
  std::uint64_t consumed() const noexcept { return consumed_; }

  // Queues the next image bytes; false when there are none left.
  bool Fill() {
    while (queue_.empty()) {
      if (!active_) {
        if (next_ == segments_.size()) return false;
        Start(segments_[next_++]);
      }
      try {
        ReadPiece();
      } catch (TextError& error) {
        // As the first reading says it: which file, and where.
        if (error.path().empty()) error.set_path(path_);
        if (error.place().line == 0) error.set_line(line_);
        throw;
      }
    }
    return true;
  }

 private:
  struct Segment {
    std::uint64_t first;
    std::uint64_t end;
    std::size_t run;
  };
  // Where a run's reading stands: the line of its next record that may hold bytes wanted.
  struct Cursor {
    std::uint64_t offset;
    std::uint64_t records;  // of the run before that line
    std::uint64_t address;  // where that record starts
    std::uint64_t line;     // its number
  };

  void Start(const Segment& segment) {
    segment_ = segment;
    active_ = true;
    const Cursor& cursor = cursors_[segment.run];
    if (reader_ == nullptr || cursor.offset != next_line_) {
      reader_ = &ReaderAt(cursor.offset);
      next_line_ = cursor.offset;
    }
    records_ = cursor.records;
    next_address_ = cursor.address;
    next_line_number_ = cursor.line;
    in_run_ = false;
  }

  LineReader& ReaderAt(std::uint64_t offset) {
    LineReader* reader = windows_.At(offset);
    if (reader == nullptr) throw std::logic_error("a run starts past the end of its file");
    return *reader;
  }

  void ReadPiece() {
    LinePiece piece;
    if (!reader_->Next(piece)) {
      active_ = false;
      return;
    }
    consumed_ += piece.text.size();
    head_.Feed(piece);
    const RunPlace& run = runs_[segment_.run];
    if (piece.starts_line) {
      line_ = next_line_number_++;
      // The run's records are those of its kind that go on where it stands; the lines
      // between them (other lines, empty records) are passed over.
      std::uint64_t address = 0;
      in_run_ = DataRecordType(head_.head()) == run.kind && RecordAddress(head_.head(), run.kind, address) &&
                address == next_address_;
      if (in_run_) {
        // A later segment of this run starts again at this record.
        cursors_[segment_.run] = {next_line_, records_, next_address_, line_};
        line_bytes_ = 0;
        pairs_.Reset(4 + AddressDigits(run.kind));
      }
    }
    if (in_run_) pairs_.Feed(piece.text);
    if (!piece.ends_line) return;
    next_line_ = reader_->NextLineOffset();
    if (!in_run_ || line_bytes_ == 0) return;
    in_run_ = false;
    next_address_ += line_bytes_;
    ++records_;
    if (next_address_ >= segment_.end || records_ == run.records) active_ = false;
  }

  void AppendPairs(const char* hex, std::size_t pairs) {
    const std::uint64_t first = next_address_ + line_bytes_;
    line_bytes_ += pairs;
    const std::uint64_t low = std::max(first, segment_.first);
    const std::uint64_t high = std::min(first + pairs, segment_.end);
    if (low >= high) return;
    const auto count = static_cast<std::size_t>(high - low);
    DecodeHexPairs(hex + 2 * (low - first), count, queue_.Add(low, count, runs_[segment_.run].part));
  }

  std::string path_;
  std::vector<RunPlace> runs_;
  std::vector<Cursor> cursors_;
  std::vector<Segment> segments_;
  std::size_t next_ = 0;

  LineWindows windows_;
  LineReader* reader_ = nullptr;
  std::uint64_t next_line_ = 0;  // offset of the line the reader gives next
  std::uint64_t next_line_number_ = 0;
  std::uint64_t line_ = 0;  // the number of the line being read
  bool active_ = false;
  Segment segment_{};
  std::uint64_t records_ = 0;
  LineHead head_;
  bool in_run_ = false;  // the line being read is the run's next record
  std::uint64_t next_address_ = 0;
  std::uint64_t line_bytes_ = 0;
  struct AppendToQueue {
    RunReader* reader;
    void operator()(const char* hex, std::size_t pairs) const { reader->AppendPairs(hex, pairs); }
  };
  HexPairStream<AppendToQueue> pairs_{AppendToQueue{this}};
  ImageQueue queue_;
  std::uint64_t consumed_ = 0;
};

// The ranges found, in address order, each kept with the parts its bytes belong to.
class RangeBook {
 public:
  struct Key {
    unsigned a = 0;  // part numbers; 0 where the file writes none of the range
    unsigned b = 0;
    auto operator<=>(const Key&) const = default;
  };
  struct Entry {
    std::vector<DiffRange> first;
    std::uint64_t count = 0;
    std::uint64_t differing = 0;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
  };

  explicit RangeBook(std::size_t listed) : listed_(listed) {}

  void Note(DiffRange::Kind kind, Key key, std::uint64_t first, std::uint64_t last,
            std::uint64_t count) {
    if (open_ && open_key_ == key && open_range_.kind == kind &&
        (kind == DiffRange::Kind::kDiffer ? first - open_range_.last - 1 < kRangeMergeGap
                                          : first == open_range_.last + 1)) {
      open_range_.last = last;
      open_range_.differing_bytes += count;
      return;
    }
    Close();
    open_ = true;
    open_key_ = key;
    open_range_ = {kind, first, last, count};
  }

  void Close() {
    if (!open_) return;
    open_ = false;
    Entry& entry = entries_[open_key_];
    ++entry.count;
    const std::uint64_t bytes = open_range_.differing_bytes;
    switch (open_range_.kind) {
      case DiffRange::Kind::kDiffer: entry.differing += bytes; break;
      case DiffRange::Kind::kOnlyA: entry.removed += bytes; break;
      case DiffRange::Kind::kOnlyB: entry.added += bytes; break;
    }
    if (entry.first.size() < listed_) entry.first.push_back(open_range_);
  }

  // The next `size` bytes looked at, from `address`, by the parts of `key`: a range open
  // before them ends unless they go on where the bytes before them ended, in the same parts.
  void Stretch(Key key, std::uint64_t address, std::uint64_t size) {
    if (open_ && (key != open_key_ || address != stretch_end_)) Close();
    stretch_end_ = address + size;
  }

  bool empty() const noexcept { return !open_ && entries_.empty(); }
  const std::map<Key, Entry>& entries() const noexcept { return entries_; }
  void Clear() {
    open_ = false;
    entries_.clear();
  }

 private:
  std::size_t listed_;
  bool open_ = false;
  Key open_key_;
  DiffRange open_range_;
  std::uint64_t stretch_end_ = 0;
  std::map<Key, Entry> entries_;
};

// Parts of both files joined where their runs meet: A's part n is n - 1, B's follow A's.
class PartSets {
 public:
  explicit PartSets(std::size_t size) : parent_(size) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t Root(std::size_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  void Join(std::size_t x, std::size_t y) {
    x = Root(x);
    y = Root(y);
    if (x != y) parent_[std::max(x, y)] = std::min(x, y);
  }

 private:
  std::vector<std::size_t> parent_;
};

struct RunOf {
  std::uint64_t first;
  std::uint64_t end;
  std::size_t node;
  bool b;
};

// Joins every part of A with every part of B whose runs share an address. After a run
// of one file is joined with the runs of the other still open at its start, those are one
// set: the one that ends last stands for them all.
void JoinOverlaps(std::vector<RunOf> runs, PartSets& sets) {
  std::sort(runs.begin(), runs.end(), [](const RunOf& x, const RunOf& y) { return x.first < y.first; });
  std::vector<RunOf> open[2];
  for (const RunOf& run : runs) {
    std::vector<RunOf>& other = open[run.b ? 0 : 1];
    std::erase_if(other, [&](const RunOf& o) { return o.end <= run.first; });
    if (!other.empty()) {
      const RunOf* last = &other.front();
      for (const RunOf& o : other) {
        sets.Join(run.node, o.node);
        if (o.end > last->end) last = &o;
      }
      const RunOf keep = *last;
      other.assign(1, keep);
    }
    open[run.b ? 1 : 0].push_back(run);
  }
}

// Where a part's data begins in memory, whatever the order of its records.
std::uint64_t Lowest(const PartSummary& part) {
  std::uint64_t low = ~std::uint64_t{0};
  for (const DataRun& run : part.runs) low = std::min<std::uint64_t>(low, run.first);
  return low;
}

class Diff {
 public:
  Diff(const std::string& path_a, const std::string& path_b, DiffSink& sink,
       const ProgressSink& progress, const DiffOptions& options)
      : a_(path_a, options.buffer_size),
        b_(path_b, options.buffer_size),
        sink_(sink),
        options_(options),
        book_(options.listed_ranges),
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
    CompareLayouts(found_a, found_b);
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
      if (comparing_ && (!a_.ascends() || !b_.ascends())) {
        comparing_ = false;
        book_.Clear();
        std::fill(image_bytes_[0].begin(), image_bytes_[0].end(), 0);
        std::fill(image_bytes_[1].begin(), image_bytes_[1].end(), 0);
        scale_ = 1;
      }
      if (comparing_) {
        if (!CompareFronts(a_.queue(), a_.text_ended(), b_.queue(), b_.text_ended())) {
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
      meter_.Update(scale_ * (a_.consumed() + b_.consumed()));
    }
  }

  // Compares the stretches at the front of both queues, up to where one ends or the
  // other file's next bytes begin; false to stop reading.
  bool CompareFronts(ImageQueue& a, bool a_ended, ImageQueue& b, bool b_ended) {
    while (!a.empty() || !b.empty()) {
      if (a.empty() && !a_ended) return true;
      if (b.empty() && !b_ended) return true;
      if (b.empty() || (!a.empty() && a.front().address < b.front().address)) {
        const ImageQueue::Stretch s = a.front();
        const std::uint64_t n = b.empty() ? s.size : std::min<std::uint64_t>(s.size, b.front().address - s.address);
        book_.Stretch({s.part, 0}, s.address, n);
        Only(DiffRange::Kind::kOnlyA, {s.part, 0}, s.address, n);
        Count(0, s.part, n);
        a.Drop(static_cast<std::size_t>(n));
      } else if (a.empty() || b.front().address < a.front().address) {
        const ImageQueue::Stretch s = b.front();
        const std::uint64_t n = a.empty() ? s.size : std::min<std::uint64_t>(s.size, a.front().address - s.address);
        book_.Stretch({0, s.part}, s.address, n);
        Only(DiffRange::Kind::kOnlyB, {0, s.part}, s.address, n);
        Count(1, s.part, n);
        b.Drop(static_cast<std::size_t>(n));
      } else {
        const std::size_t n = std::min(a.front().size, b.front().size);
        book_.Stretch({a.front().part, b.front().part}, a.front().address, n);
        CompareBytes(a.data(), b.data(), n, a.front().address, {a.front().part, b.front().part});
        Count(0, a.front().part, n);
        Count(1, b.front().part, n);
        a.Drop(n);
        b.Drop(n);
      }
      if (options_.stop_at_first_difference && !book_.empty()) return false;
    }
    return true;
  }

  void Only(DiffRange::Kind kind, RangeBook::Key key, std::uint64_t address, std::uint64_t n) {
    book_.Note(kind, key, address, address + n - 1, n);
  }

  // Notes where `size` bytes at `address` differ.
  void CompareBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size,
                    std::uint64_t address, RangeBook::Key key) {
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
      book_.Note(DiffRange::Kind::kDiffer, key, address + i + first, address + i + last, count);
    }
  }

  void Count(int side, unsigned part, std::uint64_t bytes) {
    std::vector<std::uint64_t>& counts = image_bytes_[side];
    if (counts.size() <= part) counts.resize(part + 1);
    counts[part] += bytes;
  }

  // Runs of data records of 64 bytes whose text is the same in both files, line ends
  // aside, are taken from both read buffers at once: the same bytes at the same addresses.
  bool TakeSameRecords() {
    if (!a_.AtRecordRun() || !b_.AtRecordRun()) return false;
    const std::string_view a = a_.Window();
    const std::string_view b = b_.Window();
    const SameRecordRun run = SameDataRecordRun(a.data(), std::min(a.size(), kRunSize), b.data(),
                                                std::min(b.size(), kRunSize));
    if (run.records == 0) return false;
    if (!run.same_line_ends) {
      identical_ = false;
      line_ends_differ_ = true;
    }
    if (comparing_) {
      Count(0, a_.part(), run.records * kMaxRecordData);
      Count(1, b_.part(), run.records * kMaxRecordData);
    }
    a_.TookSameRecords(a, run.a_bytes, run.records, run.first_address, run.a_sum, LastLine(a, run.a_bytes));
    b_.TookSameRecords(b, run.b_bytes, run.records, run.first_address, run.b_sum, LastLine(b, run.b_bytes));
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

  static std::vector<RunPlace> Places(const FlashSummary& found) {
    std::vector<RunPlace> places;
    for (const PartSummary& part : found.parts) {
      for (const DataRun& run : part.runs) {
        places.push_back({run.kind, run.first, run.end, run.records, part.number, run.line});
      }
    }
    return places;
  }

  // The second reading of a file whose records do not ascend: both images run by run.
  void ReadRunByRun(const FlashSummary& found_a, const FlashSummary& found_b) {
    comparing_ = true;
    book_.Clear();
    for (auto& counts : image_bytes_) std::fill(counts.begin(), counts.end(), 0);
    RunReader a(a_.path(), Places(found_a), a_.run_offsets(), options_.buffer_size);
    RunReader b(b_.path(), Places(found_b), b_.run_offsets(), options_.buffer_size);
    const std::uint64_t read = a_.consumed() + b_.consumed();
    for (;;) {
      const bool a_more = a.queue().empty() ? a.Fill() : true;
      const bool b_more = b.queue().empty() ? b.Fill() : true;
      if (!a_more && !b_more) break;
      if (!CompareFronts(a.queue(), !a_more, b.queue(), !b_more)) {
        summary_.stopped_early = true;
        return;
      }
      meter_.Update(read + a.consumed() + b.consumed());
    }
  }

  static DiffFile File(const Side& side, const FlashSummary& found) {
    DiffFile file;
    file.path = side.path();
    file.size = side.size();
    file.parts = static_cast<unsigned>(found.parts.size());
    file.other_lines = found.other_lines;
    file.closing = found.closing;
    file.warnings = Warnings(found);
    for (const PartSummary& part : found.parts) {
      if (!part.runs.empty()) file.group_starts.push_back(Lowest(part));
    }
    return file;
  }

  void CompareLayouts(const FlashSummary& found_a, const FlashSummary& found_b) {
    std::vector<std::uint64_t> a = summary_.a.group_starts;
    std::vector<std::uint64_t> b = summary_.b.group_starts;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    summary_.group_starts_differ = a != b;
    LayoutDiff& layout = summary_.layout;
    if (summary_.identical) return;
    const LayoutPrint pa = a_.layout();
    const LayoutPrint pb = b_.layout();
    layout.record_kinds = pa.kinds != pb.kinds;
    layout.record_sizes = pa.records != pb.records;
    layout.record_order = a_.ascends() != b_.ascends() || (!layout.record_sizes && pa.pairs != pb.pairs);
    layout.group_order = !summary_.group_starts_differ && summary_.a.group_starts != summary_.b.group_starts;
    const auto empty_groups = [](const FlashSummary& found) {
      return std::count_if(found.parts.begin(), found.parts.end(),
                           [](const PartSummary& part) { return part.runs.empty(); });
    };
    layout.empty_groups = empty_groups(found_a) != empty_groups(found_b);
    // S1 and S2 records are other lines to the split; here they are data.
    const auto other = [](const FlashSummary& found) {
      return found.other_lines - found.s1_records.records - found.s2_records.records;
    };
    layout.other_lines = found_a.other != found_b.other || other(found_a) != other(found_b) ||
                         found_a.lines_not_records.lines != found_b.lines_not_records.lines;
    layout.line_ends = line_ends_differ_ || pa.line_ends != pb.line_ends;
    layout.letter_case = pa.lower_case != pb.lower_case;
    layout.line_text = layout.Names().empty();
  }

  // Pairs the parts by the addresses they write and hands each pair to the sink.
  void Report(const FlashSummary& found_a, const FlashSummary& found_b) {
    book_.Close();
    const std::size_t parts_a = found_a.parts.size();
    PartSets sets(parts_a + found_b.parts.size());
    std::vector<RunOf> runs;
    for (const PartSummary& part : found_a.parts) {
      for (const DataRun& run : part.runs) runs.push_back({run.first, run.end, part.number - 1u, false});
    }
    for (const PartSummary& part : found_b.parts) {
      for (const DataRun& run : part.runs) runs.push_back({run.first, run.end, parts_a + part.number - 1, true});
    }
    JoinOverlaps(std::move(runs), sets);

    std::map<std::size_t, PartDiff> pairs;  // by the set's root
    const auto add = [&](const PartSummary& part, std::size_t node, bool b) {
      if (part.runs.empty()) return;
      PartDiff& pair = pairs[sets.Root(node)];
      DiffPart shown;
      shown.number = part.number;
      shown.address = part.first_address;
      shown.first = part.runs.front().first;
      shown.low = Lowest(part);
      for (const DataRun& run : part.runs) shown.end = std::max(shown.end, run.end);
      const std::vector<std::uint64_t>& counts = image_bytes_[b ? 1 : 0];
      shown.bytes = part.number < counts.size() ? counts[part.number] : 0;
      (b ? pair.b : pair.a).push_back(std::move(shown));
    };
    for (const PartSummary& part : found_a.parts) add(part, part.number - 1u, false);
    for (const PartSummary& part : found_b.parts) add(part, parts_a + part.number - 1, true);

    for (const auto& [key, entry] : book_.entries()) {
      PartDiff& pair = pairs[sets.Root(key.a != 0 ? key.a - 1u : parts_a + key.b - 1)];
      pair.range_count += entry.count;
      pair.differing_bytes += entry.differing;
      pair.added_bytes += entry.added;
      pair.removed_bytes += entry.removed;
      pair.ranges.insert(pair.ranges.end(), entry.first.begin(), entry.first.end());
    }
    std::vector<PartDiff> ordered;
    ordered.reserve(pairs.size());
    for (auto& [root, pair] : pairs) {
      std::sort(pair.ranges.begin(), pair.ranges.end(),
                [](const DiffRange& x, const DiffRange& y) { return x.first < y.first; });
      if (pair.ranges.size() > options_.listed_ranges) pair.ranges.resize(options_.listed_ranges);
      pair.address_differs = pair.a.size() == 1 && pair.b.size() == 1 && pair.a[0].low != pair.b[0].low;
      ordered.push_back(std::move(pair));
    }
    const auto low = [](const PartDiff& pair) {
      std::uint64_t low = ~std::uint64_t{0};
      for (const DiffPart& part : pair.a) low = std::min(low, part.low);
      for (const DiffPart& part : pair.b) low = std::min(low, part.low);
      return low;
    };
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const PartDiff& x, const PartDiff& y) { return low(x) < low(y); });
    for (const PartDiff& pair : ordered) {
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

  Side a_;
  Side b_;
  DiffSink& sink_;
  const DiffOptions& options_;
  RangeBook book_;
  std::uint64_t total_;
  ProgressMeter meter_;
  std::uint64_t scale_ = 2;  // the one reading counts twice; where there are two, once each
  DiffSummary summary_;
  bool identical_ = false;
  bool comparing_ = true;
  bool differs_early_ = false;  // for an answer only, a difference found in the one reading
  bool line_ends_differ_ = false;
  std::vector<std::uint64_t> image_bytes_[2];  // per part number, of A and of B
};

}  // namespace

std::vector<std::string> LayoutDiff::Names() const {
  std::vector<std::string> names;
  const std::pair<bool, const char*> all[] = {
      {record_kinds, "record kinds"}, {record_sizes, "record sizes"}, {record_order, "record order"},
      {group_order, "group order"},   {empty_groups, "empty groups"}, {other_lines, "other lines"},
      {line_ends, "line ends"},       {letter_case, "letter case"},
      {line_text, "line text"}};
  for (const auto& [differs, name] : all) {
    if (differs) names.push_back(name);
  }
  return names;
}

DiffSummary DiffFlashFiles(const std::string& path_a, const std::string& path_b, DiffSink& sink,
                           const ProgressSink& progress, const DiffOptions& options) {
  return Diff(path_a, path_b, sink, progress, options).Run();
}

}  // namespace vexmora
