#include "conversion/jobs/patch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "conversion/base/last_writers.h"
#include "conversion/base/wording.h"
#include "conversion/format/list_file.h"
#include "conversion/format/record_check.h"
#include "conversion/format/record_problem.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/io/line_reader.h"
#include "conversion/io/paths.h"
#include "conversion/reading/part_tracker.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {
namespace {

// Longer lines cannot be sound data records: a count field holds at most 255 bytes.
constexpr std::size_t kKeptLine = 4 + 2 * 255 + 8;
constexpr std::uint64_t kCopyStep = std::uint64_t{16} << 20;
// Edits the reading hands the writer before it waits for them to be written.
constexpr std::size_t kQueuedEdits = 4096;
// Files of changes one reading keeps open at once.
constexpr std::size_t kOpenSources = 4;
// A second reading's line buffers: it reads only around what changed.
constexpr std::size_t kSecondReadingBuffer = std::size_t{256} << 10;
constexpr std::size_t kNone = ~std::size_t{0};

// A data record verify finds sound, taken apart to be written again with other data bytes.
struct SoundRecord {
  std::size_t data_at = 0;  // where its data digits start
  std::string data;         // its data bytes
  bool lower_case = false;
};

SoundRecord Sound(std::string_view line, char type) {
  SoundRecord record;
  record.data_at = 4 + AddressDigits(type);
  record.data.resize((line.size() - record.data_at - 2) / 2);
  DecodeHexPairs(line.data() + record.data_at, record.data.size(),
                 reinterpret_cast<std::uint8_t*>(record.data.data()));
  record.lower_case = std::any_of(line.begin() + 2, line.end(), [](char c) { return c >= 'a' && c <= 'f'; });
  return record;
}

// `text` with its hex letters in lower case.
std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + ('a' - 'A') : c);
  return text;
}

// `line` with `data` in place of its data bytes and the record checksum for them, in the
// record's letter case.
std::string Rewritten(std::string_view line, const SoundRecord& record, std::string_view data) {
  std::string fields = HexBytes(data);
  fields += RecordChecksum(std::string(line.substr(2, record.data_at - 2)) + fields);
  return std::string(line.substr(0, record.data_at)) + (record.lower_case ? LowerCase(std::move(fields)) : fields);
}

std::uint64_t SumOf(std::string_view text) { return ByteSum(text.data(), text.size()); }

std::string Range(std::uint64_t first, std::uint64_t last) {
  return HexDigits(first, 8) + "-" + HexDigits(last, 8);
}

[[noreturn]] void ThrowChanged(const std::string& path) {
  throw FileError("it changed while the patch read it", path);
}

// A change's place in the order given, and the addresses it reaches.
struct Reach {
  std::uint64_t first;
  std::uint64_t end;
  std::size_t change;
};

// The --at changes, by address: the first that ends past `address`.
std::vector<Reach>::const_iterator FirstReaching(const std::vector<Reach>& at, std::uint64_t address) {
  return std::upper_bound(at.begin(), at.end(), address,
                          [](std::uint64_t a, const Reach& reach) { return a < reach.end; });
}

// A line of the file replaced in the output.
struct Edit {
  std::uint64_t offset;
  std::size_t length;
  std::string text;
};

// Where a change's new bytes are: given, or in a file that held `size` bytes when the
// patch began.
struct Source {
  std::string_view given;
  std::string path;  // empty for bytes given
  std::uint64_t size = 0;
};

std::vector<Source> SourcesOf(const std::vector<PatchChange>& changes) {
  std::vector<Source> sources(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const PatchChange& change = changes[i];
    Source& source = sources[i];
    if (change.file.empty()) {
      source.given = change.bytes;
      source.size = change.bytes.size();
    } else {
      source.path = change.file;
      source.size = InputFile(change.file).Size();
    }
  }
  return sources;
}

// The bytes of the changes at any offset: a file's through a window into it that moves on
// as the offsets asked for grow, so a change of any size takes a window's memory.
class SourceReader {
 public:
  SourceReader(const std::vector<Source>& sources, std::size_t window) : sources_(sources), capacity_(window) {}

  // `size` bytes, at most half a window, of source `source` from `offset`, inside the size
  // it had; they stay valid until the next call.
  const char* At(std::size_t source, std::uint64_t offset, std::size_t size) {
    const Source& from = sources_[source];
    if (from.path.empty()) return from.given.data() + offset;
    Window& window = WindowOf(source);
    if (offset < window.base || offset + size > window.base + window.length) Move(window, from, offset, size);
    return window.data.get() + (offset - window.base);
  }

  // What is asked for from `offset` on stays in the window while it fits, so a record's
  // bytes can be asked for again once they were compared.
  void Keep(std::size_t source, std::uint64_t offset) {
    if (!sources_[source].path.empty()) WindowOf(source).keep = offset;
  }

  // Done with a source for now: its file, as large as it was, is closed.
  void Close(std::size_t source) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if (it->source != source) continue;
      CheckSize(*it);
      windows_.erase(it);
      return;
    }
  }
  void CloseAll() {
    while (!windows_.empty()) Close(windows_.back().source);
  }

 private:
  struct Window {
    std::size_t source = 0;
    std::unique_ptr<InputFile> file;
    std::unique_ptr<char[]> data;
    std::uint64_t base = 0;  // the file offset of data[0]
    std::size_t length = 0;
    std::uint64_t position = 0;  // where the file reads next
    std::uint64_t keep = 0;
    std::uint64_t used = 0;
  };

  void CheckSize(const Window& window) const {
    const Source& from = sources_[window.source];
    if (window.file->Size() != from.size) ThrowChanged(from.path);
  }

  Window& WindowOf(std::size_t source) {
    ++clock_;
    for (Window& window : windows_) {
      if (window.source == source) {
        window.used = clock_;
        return window;
      }
    }
    if (windows_.size() == kOpenSources) {
      Close(std::min_element(windows_.begin(), windows_.end(), [](const Window& x, const Window& y) {
              return x.used < y.used;
            })->source);
    }
    Window window;
    window.source = source;
    window.file = std::make_unique<InputFile>(sources_[source].path);
    CheckSize(window);
    window.data.reset(new char[capacity_]);
    window.used = clock_;
    windows_.push_back(std::move(window));
    return windows_.back();
  }

  void Move(Window& window, const Source& from, std::uint64_t offset, std::size_t size) {
    std::uint64_t start = offset;
    if (window.keep < offset && window.keep >= window.base && offset + size - window.keep <= capacity_) {
      start = window.keep;
    }
    const std::uint64_t end = window.base + window.length;
    if (start >= window.base && start <= end) {
      const auto kept = static_cast<std::size_t>(end - start);
      std::memmove(window.data.get(), window.data.get() + (start - window.base), kept);
      window.length = kept;
    } else {
      window.length = 0;
    }
    window.base = start;
    const std::uint64_t next = window.base + window.length;
    if (window.position != next) {
      window.file->Seek(next);
      window.position = next;
    }
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(capacity_ - window.length, from.size > next ? from.size - next : 0));
    const std::size_t got = window.file->Read(window.data.get() + window.length, want);
    window.position += got;
    window.length += got;
    // Shorter than it was: it changed.
    if (offset + size > window.base + window.length) ThrowChanged(from.path);
  }

  const std::vector<Source>& sources_;
  std::size_t capacity_;
  std::vector<Window> windows_;
  std::uint64_t clock_ = 0;
};

// Ranges of changed bytes counted as stretches of bytes before and after come by address:
// how many, how many bytes, and the first ones.
class RangeTally {
 public:
  explicit RangeTally(std::size_t listed) : listed_(listed) {}

  void Add(std::uint64_t address, const char* before, const char* after, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (before[i] == after[i]) continue;
      const std::uint64_t at = address + i;
      if (bytes_ == 0 || at != last_ + 1) {
        if (ranges_.size() < listed_) ranges_.push_back({at, at});
        ++count_;
      } else if (ranges_.size() == count_) {
        ranges_.back().last = at;
      }
      last_ = at;
      ++bytes_;
    }
  }

  void Into(PatchResult& result) const {
    result.bytes = bytes_;
    result.range_count = count_;
    result.ranges = ranges_;
  }

 private:
  std::size_t listed_;
  std::vector<PatchSpan> ranges_;
  std::uint64_t count_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t last_ = 0;
};

// Data records in file order, each where the one before it ended, of one kind and one part,
// with no record between them that holds data elsewhere: where a second reading finds a
// changed record's bytes again.
struct RecordRun {
  char kind = '3';
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::size_t part_change = kNone;  // the change that gives its part's bytes, for S3
  std::uint64_t stream = 0;         // the part's data bytes before its first record
  // From where its first changed record starts to where its last one ends.
  std::uint64_t changed_first = 0;
  std::uint64_t changed_end = 0;
  std::uint64_t changed_line = 0;  // the file offset of the first one's line
  bool changed() const noexcept { return changed_end > changed_first; }
};

// What a second reading of the file needs to find the bytes that changed: the runs with a
// changed record and those that write over them later, and where each changed run's bytes
// are the last written, by address.
struct SecondReading {
  struct Segment {
    std::uint64_t first;
    std::uint64_t end;
    std::size_t run;
  };

  std::string path;
  std::size_t buffer_size = 0;
  std::size_t window = 0;
  const std::vector<Source>* sources = nullptr;
  const std::vector<PatchChange>* changes = nullptr;
  const std::vector<Reach>* at = nullptr;
  std::vector<RecordRun> runs;          // in file order
  std::vector<Segment> segments;  // by address

  void FindSegments() {
    // Each run over what the runs before it wrote.
    LastWriters image;
    for (std::size_t run = 0; run < runs.size(); ++run) image.Write(runs[run].first, runs[run].end, run);
    for (const auto& [first, stretch] : image.stretches()) {
      const RecordRun& run = runs[stretch.run];
      const std::uint64_t low = std::max(first, run.changed_first);
      const std::uint64_t high = std::min(stretch.end, run.changed_end);
      if (low < high) segments.push_back({low, high, stretch.run});
    }
  }
};

// A stretch of image bytes a change gives, before and after the patch.
struct Stretch {
  std::uint64_t address = 0;
  std::size_t size = 0;
  const char* before = nullptr;
  const char* after = nullptr;
  std::size_t source = kNone;  // the change that gives the bytes after
};

// The second reading itself: the changed runs' records read again by address, where they
// are the last to write it, and what the changes give there.
class ChangedImage {
 public:
  explicit ChangedImage(const SecondReading& plan) : plan_(plan), sources_(*plan.sources, plan.window) {
    cursors_.reserve(plan.runs.size());
    for (const RecordRun& run : plan.runs) cursors_.push_back({run.changed_line, run.changed_first});
  }

  // The next stretch by address; false when there are none left.
  bool Next(Stretch& stretch) {
    while (next_piece_ == pieces_.size()) {
      pieces_.clear();
      before_.clear();
      after_.clear();
      next_piece_ = 0;
      if (!active_) {
        if (next_segment_ == plan_.segments.size()) {
          sources_.CloseAll();
          return false;
        }
        Start(plan_.segments[next_segment_++]);
      }
      ReadPiece();
    }
    const Piece& piece = pieces_[next_piece_++];
    stretch = {piece.address, piece.size, before_.data() + piece.at, after_.data() + piece.at, piece.source};
    return true;
  }

 private:
  // Where a run's reading stands: the line of its next record that may hold bytes wanted.
  struct Cursor {
    std::uint64_t offset;
    std::uint64_t address;  // where that record starts
  };
  struct Piece {
    std::uint64_t address;
    std::size_t size;
    std::size_t at;  // in before_ and after_
    std::size_t source;
  };
  void Start(const SecondReading::Segment& segment) {
    segment_ = segment;
    active_ = true;
    const Cursor& cursor = cursors_[segment.run];
    if (reader_ == nullptr || cursor.offset != next_line_) {
      reader_ = &ReaderAt(cursor.offset);
      next_line_ = cursor.offset;
    }
    next_address_ = cursor.address;
    in_run_ = false;
  }

  LineReader& ReaderAt(std::uint64_t offset) {
    LineReader* reader = windows_.At(offset);
    if (reader == nullptr) ThrowChanged(plan_.path);
    return *reader;
  }

  void ReadPiece() {
    LinePiece piece;
    if (!reader_->Next(piece)) ThrowChanged(plan_.path);  // the first reading met the records
    head_.Feed(piece);
    const RecordRun& run = plan_.runs[segment_.run];
    if (piece.starts_line) {
      // The run's records are those of its kind that go on where it stands; the lines
      // between them (other lines, records of no bytes) are passed over.
      std::uint32_t address = 0;
      in_run_ = DataRecordType(head_.head()) == run.kind && DataRecordAddress(head_.head(), run.kind, address) &&
                address == next_address_;
      if (in_run_) {
        // A later segment of this run starts again at this record.
        cursors_[segment_.run] = {next_line_, next_address_};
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
    if (next_address_ >= segment_.end) active_ = false;
  }

  // A record's data pairs as they come: of those inside the segment, the bytes a change gives.
  void AppendPairs(const char* hex, std::size_t pairs) {
    const std::uint64_t first = next_address_ + line_bytes_;
    line_bytes_ += pairs;
    const std::uint64_t low = std::max(first, segment_.first);
    const std::uint64_t high = std::min(first + pairs, segment_.end);
    if (low >= high) return;
    const RecordRun& run = plan_.runs[segment_.run];
    if (run.part_change != kNone) {
      Add(hex + 2 * (low - first), low, high, run.part_change, run.stream + (low - run.first));
      return;
    }
    for (auto it = FirstReaching(*plan_.at, low); it != plan_.at->end() && it->first < high; ++it) {
      const std::uint64_t from = std::max(low, it->first);
      const std::uint64_t to = std::min(high, it->end);
      Add(hex + 2 * (from - first), from, to, it->change, from - (*plan_.changes)[it->change].address);
    }
  }

  void Add(const char* hex, std::uint64_t first, std::uint64_t end, std::size_t source, std::uint64_t offset) {
    const auto size = static_cast<std::size_t>(end - first);
    const std::size_t at = before_.size();
    before_.resize(at + size);
    DecodeHexPairs(hex, size, reinterpret_cast<std::uint8_t*>(before_.data() + at));
    for (std::size_t done = 0; done < size;) {
      const std::size_t step = std::min(size - done, plan_.window / 2);
      after_.append(sources_.At(source, offset + done, step), step);
      done += step;
    }
    pieces_.push_back({first, size, at, source});
  }

  const SecondReading& plan_;
  SourceReader sources_;
  std::vector<Cursor> cursors_;
  std::size_t next_segment_ = 0;
  SecondReading::Segment segment_{};
  bool active_ = false;

  LineWindows windows_{plan_.path, plan_.buffer_size};
  LineReader* reader_ = nullptr;
  std::uint64_t next_line_ = 0;  // offset of the line the reader gives next
  LineHead head_;
  bool in_run_ = false;  // the line being read is the run's next record
  std::uint64_t next_address_ = 0;
  std::uint64_t line_bytes_ = 0;
  struct AppendToPieces {
    ChangedImage* image;
    void operator()(const char* hex, std::size_t pairs) const { image->AppendPairs(hex, pairs); }
  };
  HexPairStream<AppendToPieces> pairs_{AppendToPieces{this}};

  std::vector<Piece> pieces_;
  std::size_t next_piece_ = 0;
  std::string before_;
  std::string after_;
};

// The changed ranges one at a time, by address, read from one second reading.
class RangeScan {
 public:
  explicit RangeScan(const SecondReading& plan) : image_(plan) {}

  bool Next(PatchSpan& range) {
    bool open = false;
    for (;;) {
      if (at_ == stretch_.size) {
        if (!image_.Next(stretch_)) {
          stretch_.size = at_ = 0;
          if (open) return true;
          return false;
        }
        at_ = 0;
        // A range ends where the next stretch does not go on from it.
        if (open && stretch_.address != range.last + 1) return true;
      }
      for (; at_ < stretch_.size; ++at_) {
        const bool differs = stretch_.before[at_] != stretch_.after[at_];
        if (open && !differs) return true;
        if (!differs) continue;
        const std::uint64_t address = stretch_.address + at_;
        if (!open) range = {address, address};
        range.last = address;
        open = true;
      }
    }
  }

 private:
  ChangedImage image_;
  Stretch stretch_;
  std::size_t at_ = 0;
};

// A range's bytes before or after, from a second reading of their own that follows behind
// the one that finds the ranges.
class RangeBytes {
 public:
  RangeBytes(const SecondReading& plan, bool after) : image_(plan), after_(after), path_(plan.path) {}

  void Give(const PatchSpan& range, PatchSink& sink) {
    std::uint64_t want = range.first;
    while (want <= range.last) {
      if (at_ == stretch_.size) {
        if (!image_.Next(stretch_)) ThrowChanged(path_);
        at_ = 0;
      }
      const std::uint64_t address = stretch_.address + at_;
      if (address + (stretch_.size - at_) <= want) {
        at_ = stretch_.size;
        continue;
      }
      if (address > want) ThrowChanged(path_);  // read differently than the first time
      at_ += static_cast<std::size_t>(want - address);
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(stretch_.size - at_, range.last + 1 - want));
      for (std::size_t i = at_; i < at_ + size; ++i) {
        if (stretch_.before[i] == stretch_.after[i]) ThrowChanged(path_);
      }
      const std::string_view bytes(after_ ? stretch_.after + at_ : stretch_.before + at_, size);
      after_ ? sink.After(bytes) : sink.Before(bytes);
      at_ += size;
      want += size;
    }
  }

 private:
  ChangedImage image_;
  bool after_;
  const std::string& path_;
  Stretch stretch_;
  std::size_t at_ = 0;
};

class Patch {
 public:
  Patch(const std::string& path, const std::vector<PatchChange>& changes, const ProgressSink& progress,
        const PatchOptions& options)
      : path_(path), changes_(changes), options_(options), sources_(SourcesOf(changes)),
        flash_(path, no_progress_, options.buffer_size),
        meter_(2 * flash_.input().text_size() + 1, progress),
        window_(std::clamp<std::size_t>(options.buffer_size / 4, 512, std::size_t{256} << 10)),
        reader_(sources_, window_), tally_(options.listed_ranges) {
    if (options_.header && options_.header->size() != kHeaderSize) {
      throw FileError("a header block holds 8,172 bytes, not " + Grouped(options_.header->size()), path_);
    }
    for (std::size_t i = 0; i < changes_.size(); ++i) {
      const PatchChange& change = changes_[i];
      if (change.kind == PatchChange::Kind::kAt) {
        if (sources_[i].size == 0) continue;
        at_.push_back({change.address, change.address + sources_[i].size, i});
        covered_.emplace_back();
      } else if (change.kind == PatchChange::Kind::kPart) {
        if (parts_.contains(change.part)) {
          throw FileError("'" + changes_[parts_[change.part]].name + "' and '" + change.name +
                              "' both change part " + std::to_string(change.part) + ": give each part once",
                          path_);
        }
        parts_[change.part] = i;
      }
    }
    std::sort(at_.begin(), at_.end(), [](const Reach& x, const Reach& y) { return x.first < y.first; });
    for (std::size_t i = 0; i + 1 < at_.size(); ++i) {
      if (at_[i + 1].first < at_[i].end) Overlap(at_[i], at_[i + 1], at_[i + 1].first);
    }
  }

  [[noreturn]] void Overlap(const Reach& x, const Reach& y, std::uint64_t address) const {
    const std::size_t first = std::min(x.change, y.change);
    const std::size_t second = std::max(x.change, y.change);
    throw FileError("'" + changes_[first].name + "' and '" + changes_[second].name + "' both change " +
                        HexDigits(address, 8) + ": give each byte once",
                    path_);
  }

  PatchResult Run() {
    meter_.Send(0);
    PatchResult result;
    if (options_.dry_run) {
      Read();
      CheckAll();
      result = Result();
      Count(result);
      meter_.Update(2 * flash_.input().text_size() + 1);
      List(result);
      return result;
    }
    // The copy runs alongside the reading, up to where what stays is known.
    InputFile input(path_);
    TempFile output(options_.output_path);
    std::thread writer([&] { Write(input, output.writer()); });
    try {
      Read();
      CheckAll();
      result = Result();
    } catch (...) {
      Finish(true, writer);
      throw;
    }
    Finish(false, writer);
    input.Close();
    result.output_path = options_.output_path;
    Count(result);
    meter_.Update(2 * flash_.input().text_size() + 1);
    List(result);
    output.Commit();
    result.written = true;
    return result;
  }

 private:
  // ---- the reading: which lines change, and how
  void Read() {
    TextScan& scan = flash_.scan();
    auto take = [this](const char* record, std::uint64_t line) { return TakeRecord(record, line); };
    auto handle = [this](const LinePiece& piece, std::uint64_t line) { Handle(piece, line); };
    try {
      while (scan.Step(take, handle)) {
        Publish(false);
        meter_.Update(scan.consumed() + std::min<std::uint64_t>(copied_.load(std::memory_order_relaxed), scan.consumed()));
      }
    } catch (const FileError& error) {
      if (!error.path().empty()) throw;
      throw FileError(error.what(), path_);
    }
    EndRun();
    EndPart();
    reader_.CloseAll();
    closing_ = flash_.Closing();
    flash_.Close();
  }

  // A 64-byte data record in place: taken when no change reaches it.
  bool TakeRecord(const char* record, std::uint64_t line) {
    // Only "S3" and hex digits: any other line, one with a line end in it too, goes the general way.
    if (!IsHexFullDataRecord(record)) return false;
    latest_line_ = flash_.scan().OffsetOf(record);
    if (!started_) StartPart(tracker_.number());
    const std::uint32_t address = EightHexDigitsValue(record + 4);
    if (AtChangesReach(address, kMaxRecordData)) return false;
    if (part_change_ != kNone) {
      std::uint8_t data[kMaxRecordData];
      if (!DecodeFullDataRecord(record, data)) return false;
      if (!SameAsPart(reinterpret_cast<const char*>(data), kMaxRecordData)) return false;
      Reached(address, kMaxRecordData);
    }
    Placed('3', address, kMaxRecordData, latest_line_, false);
    tracker_.FullDataRecords(record, address, 1, line);
    stream_ += kMaxRecordData;
    last_line_ = kNoLine;
    return true;
  }

  void Handle(const LinePiece& piece, std::uint64_t line) {
    const LineHead& head = flash_.scan().line_head();
    if (piece.starts_line) {
      if (!started_) StartPart(tracker_.number());
      line_offset_ = flash_.scan().OffsetOf(piece.text.data());
      latest_line_ = line_offset_;
      kept_.clear();
      long_line_ = false;
      type_ = DataRecordType(head.head());
      // In a part that changes, the split's bytes of every S3 record are held against it.
      comparing_ = type_ == '3' && part_change_ != kNone;
      if (comparing_) reader_.Keep(part_change_, stream_);
      differs_ = false;
      line_bytes_ = 0;
      pairs_.Reset();
    }
    KeepLine(piece.text);
    if (comparing_) pairs_.Feed(piece.text);
    if (!piece.ends_line) return;
    if (head.length() > 0) {
      last_line_ = line_offset_;
      last_length_ = head.length();
      // Only a line that is no data record can be the closing one: no other is looked through.
      closing_lower_case_ =
          type_ == 0 && std::any_of(kept_.begin(), kept_.end(), [](char c) { return c >= 'a' && c <= 'f'; });
    }
    if (head.kind() == RecordKind::kGroupStart) {
      EndRun();
      if (tracker_.GroupStart()) {
        EndPart();
        stream_ = 0;
        StartPart(tracker_.number());
      } else if (!started_) {
        StartPart(tracker_.number());
      }
      return;
    }
    if (type_ == 0) return;
    if (!started_) StartPart(tracker_.number());
    const std::uint64_t bytes = DataByteCount(head.length(), type_);
    std::uint32_t address = 0;
    const bool placed = DataRecordAddress(head.head(), type_, address);
    const bool at_reaches = placed && AtChangesReach(address, bytes);
    if (comparing_ && placed && bytes > 0) Reached(address, bytes);
    const bool changed = (at_reaches || differs_) && Change(line, address, bytes);
    if (placed) {
      Placed(type_, address, bytes, line_offset_, changed);
    } else if (bytes > 0) {
      EndRun();  // its bytes are in the part's data, and in no place of the image
    }
    if (type_ == '3') {
      tracker_.DataRecord(DataRecordAddressText(head.head()), bytes, line);
      stream_ += bytes;
    }
  }

  // As much of the line as a sound record can hold; a data record line longer than that
  // is checked as it streams past, for verify's words on what is wrong with it.
  void KeepLine(std::string_view text) {
    if (long_line_) {
      check_.Feed(text);
    } else if (type_ != 0 && kept_.size() + text.size() > kKeptLine) {
      long_line_ = true;
      check_.Start();
      check_.Feed(kept_);
      check_.Feed(text);
    } else if (kept_.size() <= kKeptLine) {
      kept_.append(text.substr(0, kKeptLine + 1 - kept_.size()));
    }
  }

  // The split's bytes of an S3 record of the part that changes, as they come.
  void ComparePairs(const char* hex, std::size_t pairs) {
    if (pairs == 0) return;
    scratch_.resize(pairs);
    DecodeHexPairs(hex, pairs, reinterpret_cast<std::uint8_t*>(scratch_.data()));
    const std::uint64_t at = stream_ + line_bytes_;
    line_bytes_ += pairs;
    const std::uint64_t part = sources_[part_change_].size;
    if (differs_ || at >= part) return;  // a part file too short is refused at the part's end
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(pairs, part - at));
    for (std::size_t done = 0; done < size && !differs_;) {
      const std::size_t step = std::min(size - done, window_ / 2);
      differs_ = std::memcmp(scratch_.data() + done, reader_.At(part_change_, at + done, step), step) != 0;
      done += step;
    }
  }

  bool SameAsPart(const char* data, std::size_t size) {
    const std::uint64_t part = sources_[part_change_].size;
    if (stream_ >= part) return true;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, part - stream_));
    reader_.Keep(part_change_, stream_);
    return std::memcmp(data, reader_.At(part_change_, stream_, n), n) == 0;
  }

  // The record just read holds bytes a change reaches: written again where they differ.
  // True where it changed.
  bool Change(std::uint64_t line, std::uint64_t address, std::uint64_t bytes) {
    if (!long_line_) {
      check_.Start();
      check_.Feed(kept_);
    }
    VerifyProblem problem;
    if (check_.Finish(problem)) {
      throw FileError("line " + Grouped(line) + " holds bytes to change but is not a sound data record (" +
                          ProblemText(problem) + "): patch rewrites sound records only",
                      path_);
    }
    const SoundRecord sound = Sound(kept_, type_);
    std::string data = sound.data;
    if (part_change_ != kNone && type_ == '3') {
      const std::uint64_t part = sources_[part_change_].size;
      if (stream_ < part) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), part - stream_));
        std::memcpy(data.data(), reader_.At(part_change_, stream_, n), n);
      }
    }
    for (auto it = FirstReaching(at_, address); it != at_.end() && it->first < address + bytes; ++it) {
      const std::uint64_t low = std::max(address, it->first);
      const std::uint64_t high = std::min(address + bytes, it->end);
      const auto size = static_cast<std::size_t>(high - low);
      std::memcpy(data.data() + (low - address), reader_.At(it->change, low - changes_[it->change].address, size),
                  size);
      Cover(covered_[static_cast<std::size_t>(it - at_.begin())], {low, high, it->change});
    }
    if (data == sound.data) return false;
    if (ascends_) tally_.Add(address, sound.data.data(), data.data(), data.size());
    std::string text = Rewritten(kept_, sound, data);
    delta_ += static_cast<std::int64_t>(SumOf(text)) - static_cast<std::int64_t>(SumOf(kept_));
    Hand({line_offset_, kept_.size(), std::move(text)});
    ++records_;
    return true;
  }

  // What records hold of an --at change, joined where they meet.
  static void Cover(std::vector<Reach>& covered, const Reach& piece) {
    if (!covered.empty() && piece.first <= covered.back().end && piece.end >= covered.back().first) {
      covered.back().first = std::min(covered.back().first, piece.first);
      covered.back().end = std::max(covered.back().end, piece.end);
    } else {
      covered.push_back(piece);
    }
  }

  // A data record with bytes where the image has them: into the run it goes on, or the next.
  void Placed(char kind, std::uint64_t address, std::uint64_t bytes, std::uint64_t line, bool changed) {
    if (bytes == 0) return;
    if (!in_run_ || run_.kind != kind || run_.end != address) {
      EndRun();
      run_ = {kind, address, address, kind == '3' ? part_change_ : kNone, stream_};
      in_run_ = true;
    }
    if (changed) {
      if (!run_.changed()) {
        run_.changed_first = address;
        run_.changed_line = line;
      }
      run_.changed_end = address + bytes;
    }
    run_.end = address + bytes;
    if (address < high_) ascends_ = false;
    high_ = std::max(high_, address + bytes);
  }

  // Kept for the second reading: a run that changed, or one that writes again where one did.
  void EndRun() {
    if (!in_run_) return;
    in_run_ = false;
    if (run_.changed()) {
      changed_low_ = std::min(changed_low_, run_.changed_first);
      changed_high_ = std::max(changed_high_, run_.changed_end);
    } else if (run_.first >= changed_high_ || run_.end <= changed_low_) {
      return;
    }
    second_.runs.push_back(run_);
  }

  bool AtChangesReach(std::uint64_t address, std::uint64_t bytes) const {
    const auto it = FirstReaching(at_, address);
    return bytes > 0 && it != at_.end() && it->first < address + bytes;
  }

  // Addresses the part that changes writes, for telling two changes of one address apart.
  void Reached(std::uint64_t address, std::uint64_t bytes) {
    if (!part_reach_.empty() && part_reach_.back().end == address && part_reach_.back().change == part_change_) {
      part_reach_.back().end += bytes;
    } else {
      part_reach_.push_back({address, address + bytes, part_change_});
    }
  }

  void StartPart(unsigned number) {
    started_ = true;
    const auto it = parts_.find(number);
    part_change_ = it == parts_.end() ? kNone : it->second;
    part_number_ = number;
    parts_seen_ = number;
  }

  void EndPart() {
    if (!started_) StartPart(tracker_.number());
    if (part_change_ == kNone) return;
    const std::uint64_t size = sources_[part_change_].size;
    if (size != stream_) {
      throw FileError("part " + std::to_string(part_number_) + " holds " + Counted(stream_, "byte", "bytes") + ", '" +
                          changes_[part_change_].name + "' gives " + Grouped(size) +
                          ": patch changes bytes, it adds or removes none",
                      path_);
    }
    // Read to its end, and no longer than it was.
    reader_.Close(part_change_);
    done_parts_.push_back(part_number_);
    part_change_ = kNone;
  }

  // ---- what was asked and cannot be done
  void CheckAll() {
    for (const auto& [number, index] : parts_) {
      if (std::find(done_parts_.begin(), done_parts_.end(), number) == done_parts_.end()) {
        throw FileError("there is no part " + std::to_string(number) + " ('" + changes_[index].name +
                            "'): the file has " + Counted(parts_seen_, "part", "parts"),
                        path_);
      }
    }
    // Every address an --at change gives, written by some record.
    for (std::size_t i = 0; i < at_.size(); ++i) {
      std::vector<Reach>& covered = covered_[i];
      std::sort(covered.begin(), covered.end(), [](const Reach& x, const Reach& y) { return x.first < y.first; });
      std::uint64_t next = at_[i].first;
      for (const Reach& piece : covered) {
        if (piece.first > next) break;
        next = std::max(next, piece.end);
      }
      if (next < at_[i].end) {
        std::uint64_t end = at_[i].end;
        for (const Reach& piece : covered) {
          if (piece.first > next) {
            end = piece.first;
            break;
          }
        }
        throw FileError(Range(next, end - 1) + " is not in the flash file: patch changes bytes, it adds none",
                        path_);
      }
    }
    // No address changed by two of them.
    std::vector<Reach> all = at_;
    all.insert(all.end(), part_reach_.begin(), part_reach_.end());
    std::sort(all.begin(), all.end(), [](const Reach& x, const Reach& y) { return x.first < y.first; });
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      for (std::size_t j = i + 1; j < all.size() && all[j].first < all[i].end; ++j) {
        if (all[j].change != all[i].change) Overlap(all[i], all[j], all[j].first);
      }
    }
  }

  PatchResult Result() {
    PatchResult result;
    result.records = records_;
    result.closing = closing_;
    if (options_.header) {
      const char* old = flash_.input().header.get();
      for (std::size_t i = 0; i < kHeaderSize; ++i) result.header_bytes += (*options_.header)[i] != old[i];
      delta_ += static_cast<std::int64_t>(SumOf(*options_.header)) -
                static_cast<std::int64_t>(SumOf(std::string_view(old, kHeaderSize)));
    }
    if (closing_.matches() && last_line_ != kNoLine) {
      const auto sum = static_cast<std::uint16_t>(static_cast<std::int64_t>(closing_.sum) + delta_);
      result.closing_sum = sum;
      if (sum != closing_.recorded_sum) {
        std::string text = FormChecksumRecord(sum);
        if (closing_lower_case_) text = LowerCase(std::move(text));
        Hand({last_line_, static_cast<std::size_t>(last_length_), std::move(text)});
        result.closing_rewritten = true;
      }
    } else {
      result.closing_sum = closing_.recorded_sum;
    }
    return result;
  }

  // ---- the ranges: what the flash holds before and after where a record changed, at each
  // address the last record's bytes that writes it
  void Count(PatchResult& result) {
    if (ascends_) {
      // Each address written once: the changes came by address as they were made.
      tally_.Into(result);
      return;
    }
    Plan();
    RangeTally tally(options_.listed_ranges);
    ReadAgain([&] {
      ChangedImage image(second_);
      Stretch stretch;
      while (image.Next(stretch)) tally.Add(stretch.address, stretch.before, stretch.after, stretch.size);
    });
    tally.Into(result);
  }

  // Every range to the sink: one reading finds each range, two more follow behind it with
  // its bytes before and after.
  void List(const PatchResult& result) {
    PatchSink* sink = options_.sink;
    if (sink == nullptr) return;
    sink->Begin(result);
    if (result.range_count == 0) return;
    Plan();
    ReadAgain([&] {
      RangeScan scan(second_);
      RangeBytes before(second_, false);
      RangeBytes after(second_, true);
      PatchSpan range;
      std::uint64_t ranges = 0;
      std::uint64_t bytes = 0;
      while (scan.Next(range)) {
        ++ranges;
        bytes += range.bytes();
        sink->Range(range);
        before.Give(range, *sink);
        after.Give(range, *sink);
      }
      if (ranges != result.range_count || bytes != result.bytes) ThrowChanged(path_);
    });
  }

  void Plan() {
    if (planned_) return;
    planned_ = true;
    second_.path = path_;
    second_.buffer_size = std::min(options_.buffer_size, kSecondReadingBuffer);
    second_.window = window_;
    second_.sources = &sources_;
    second_.changes = &changes_;
    second_.at = &at_;
    second_.FindSegments();
  }

  template <typename Reading>
  void ReadAgain(Reading reading) {
    try {
      reading();
    } catch (const FileError& error) {
      if (!error.path().empty()) throw;
      throw FileError(error.what(), path_);
    }
  }

  // ---- the writing: the file's bytes, the edited lines in place of theirs
  // What the reading has settled: every line before the latest one begun, but never the
  // last line that is not empty, which may be the closing record; all of it once `done`.
  void Publish(bool done) {
    std::uint64_t safe = latest_line_;
    if (last_line_ != kNoLine) safe = std::min(safe, last_line_);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (done) {
      read_done_ = true;
    } else if (safe < safe_ + kCopyStep) {
      return;  // a stretch at a time
    } else {
      safe_ = safe;
    }
    settled_.notify_one();
  }

  // An edit to the writer; with many waiting, the reading waits for the writer to catch up.
  void Hand(Edit edit) {
    if (options_.dry_run) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (writer_done_) return;  // it failed, and says so once the reading is over
    edits_.push_back(std::move(edit));
    if (edits_.size() < kQueuedEdits) return;
    // Every line before this edit's is settled, and so is every edit but this one.
    safe_ = std::max(safe_, edits_.back().offset);
    settled_.notify_one();
    drained_.wait(lock, [&] { return edits_.size() < kQueuedEdits / 2 || writer_done_; });
  }

  // Ends the writer: when the reading is over, or at once where it failed.
  void Finish(bool failed, std::thread& writer) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      read_done_ = true;
      stop_ = failed;
    }
    settled_.notify_one();
    writer.join();
    if (!failed && write_failure_) std::rethrow_exception(write_failure_);
  }

  // The writing: the file's bytes, the edited lines in place of theirs, up to where the
  // reading has settled them; each edit dropped once written.
  void Write(InputFile& input, BufferedWriter& out) noexcept {
    try {
      const std::uint64_t size = input.Size();
      out.Preallocate(size);
      std::uint64_t at = 0;
      CopyingReader ahead(input);
      // What stays is copied a stretch at a time, for the progress.
      const auto copy_to = [&](std::uint64_t end) {
        while (at < end) {
          const std::uint64_t step = std::min<std::uint64_t>(kCopyStep, end - at);
          ahead.CopyTo(out, step);
          at += step;
          copied_.store(at > kHeaderSize ? at - kHeaderSize : 0, std::memory_order_relaxed);
        }
      };
      if (options_.header) {
        out.Append(*options_.header);
        out.Commit();
        at = kHeaderSize;
        ahead.Skip(kHeaderSize);
      }
      std::vector<Edit> edits;
      for (;;) {
        std::uint64_t until = 0;
        bool done = false;
        edits.clear();
        {
          std::unique_lock<std::mutex> lock(mutex_);
          settled_.wait(lock, [&] { return read_done_ || safe_ > at; });
          if (stop_) break;
          done = read_done_;
          until = done ? size : safe_;
          while (!edits_.empty() && edits_.front().offset < until) {
            edits.push_back(std::move(edits_.front()));
            edits_.pop_front();
          }
        }
        drained_.notify_one();
        for (const Edit& edit : edits) {
          copy_to(edit.offset);
          out.Append(edit.text);
          out.Commit();
          at += edit.length;
          ahead.Skip(edit.length);
        }
        if (done) {
          copy_to(size);
          break;
        }
        copy_to(std::max(at, until));
      }
    } catch (...) {
      write_failure_ = std::current_exception();
      // The reading goes on to its end; what it finds about the file comes first.
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      writer_done_ = true;
      edits_.clear();
    }
    drained_.notify_one();
  }

  static constexpr std::uint64_t kNoLine = ~std::uint64_t{0};

  std::string path_;
  const std::vector<PatchChange>& changes_;
  const PatchOptions& options_;
  std::vector<Source> sources_;  // opened before the flash file, as the changes were given first
  const ProgressSink no_progress_;  // the patch's progress is its own, over both steps
  FlashReading flash_;
  ProgressMeter meter_;
  std::size_t window_;   // into each file of changes
  SourceReader reader_;  // the files of changes, for the first reading

  std::vector<Reach> at_;                    // the --at changes by address
  std::vector<std::vector<Reach>> covered_;  // per --at change, what records hold of it
  std::map<unsigned, std::size_t> parts_;    // the --part changes by part number
  std::vector<Reach> part_reach_;
  std::vector<unsigned> done_parts_;

  PartTracker tracker_;
  bool started_ = false;
  std::size_t part_change_ = kNone;  // the change of the part being read
  unsigned part_number_ = 0;
  unsigned parts_seen_ = 0;
  std::uint64_t stream_ = 0;  // the part's data bytes before the record being read

  // The line being read.
  std::uint64_t line_offset_ = 0;
  std::string kept_;
  bool long_line_ = false;  // a data record too long to keep, checked as it comes instead
  RecordCheck check_;
  char type_ = 0;
  bool comparing_ = false;
  bool differs_ = false;
  std::uint64_t line_bytes_ = 0;
  struct ToCompare {
    Patch* patch;
    void operator()(const char* hex, std::size_t pairs) const { patch->ComparePairs(hex, pairs); }
  };
  HexPairStream<ToCompare> pairs_{ToCompare{this}};
  std::string scratch_;

  std::uint64_t last_line_ = kNoLine;  // the last line that is not empty, where handled
  std::uint64_t last_length_ = 0;
  bool closing_lower_case_ = false;
  ClosingRecord closing_;

  // The runs of addresses: every record at or past the end of all before it, or not.
  RecordRun run_;
  bool in_run_ = false;
  bool ascends_ = true;
  std::uint64_t high_ = 0;  // the end of the data so far
  std::uint64_t changed_low_ = ~std::uint64_t{0};
  std::uint64_t changed_high_ = 0;
  RangeTally tally_;  // while the records ascend
  SecondReading second_;
  bool planned_ = false;

  // Shared with the writer, under mutex_.
  std::mutex mutex_;
  std::condition_variable settled_;
  std::condition_variable drained_;
  std::uint64_t safe_ = 0;
  bool read_done_ = false;
  bool stop_ = false;
  bool writer_done_ = false;
  std::deque<Edit> edits_;
  std::exception_ptr write_failure_;
  std::atomic<std::uint64_t> copied_{0};
  std::uint64_t latest_line_ = 0;  // where the latest line the reading met starts
  std::uint64_t records_ = 0;
  std::int64_t delta_ = 0;  // what the edits add to the byte sum
};

}  // namespace

std::vector<std::string> Warnings(const PatchResult& result) {
  std::vector<std::string> warnings;
  if (result.closing.present && !result.closing.matches() && (result.records > 0 || result.header_bytes > 0)) {
    warnings.push_back("the closing checksum record did not match the 16-bit sum before the patch either"
                       " (it holds " + (result.closing.sum_readable ? HexDigits(result.closing.recorded_sum, 4) : std::string("no hex sum")) +
                       ", the sum was " + HexDigits(result.closing.sum, 4) + "): it is left as it was");
  }
  return warnings;
}

std::string ReadChangeFile(const std::string& path) {
  InputFile file(path);
  const std::uint64_t size = file.Size();
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size > 0) file.ReadExact(bytes.data(), bytes.size());
  return bytes;
}

ListChanges ChangesFromList(const std::string& list_path) {
  const std::optional<PartList> list = ReadPartList(list_path);
  if (!list) throw FileError(std::string(kWrongFile), list_path);
  ListChanges changes;
  const std::string header_path = list->HeaderPath();
  changes.header = ReadChangeFile(header_path);
  if (changes.header.size() != kHeaderSize) {
    throw FileError("it holds " + Counted(changes.header.size(), "byte", "bytes") +
                        ": a header block holds 8,172",
                    header_path);
  }
  for (const TFiles& entry : list->entries) {
    const std::optional<std::uint32_t> number = PartNumberValue(entry.Number);
    if (!number) {
      throw FileError("there is no part " + entry.Number + ": a flash file has at most 4,294,967,295 parts", list_path);
    }
    PatchChange change;
    change.kind = PatchChange::Kind::kPart;
    change.part = *number;
    change.file = list->PartPath(entry);
    change.name = "part " + entry.Number + " of " + list_path;
    changes.parts.push_back(std::move(change));
  }
  return changes;
}

PatchResult PatchFlashFile(const std::string& path, const std::vector<PatchChange>& changes,
                           const ProgressSink& progress, const PatchOptions& options) {
  // Every file is opened under the locks: an in-place patch reads the file only once no
  // other job writes it, and a list's parts only once no split replaces them.
  std::vector<FolderClaim> claims;
  for (const PatchChange& change : changes) {
    if (change.kind == PatchChange::Kind::kList) {
      claims.push_back({FolderOf(change.list), FolderUse::kRead});
    }
  }
  if (!options.dry_run && !IsStandardOutput(options.output_path)) {
    claims.push_back({FolderOf(options.output_path), FolderUse::kWrite});
  }
  const FolderLocks locks(claims, options.waiting);
  std::vector<PatchChange> expanded;
  PatchOptions read_options = options;
  for (const PatchChange& change : changes) {
    if (change.kind != PatchChange::Kind::kList) {
      expanded.push_back(change);
      continue;
    }
    ListChanges listed = ChangesFromList(change.list);
    read_options.header = std::move(listed.header);
    for (PatchChange& part : listed.parts) expanded.push_back(std::move(part));
  }
  return Patch(path, expanded, progress, read_options).Run();
}

}  // namespace vexmora
