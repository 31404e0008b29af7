#include "patch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "file_io.h"
#include "line_reader.h"
#include "list_file.h"
#include "part_tracker.h"
#include "paths.h"
#include "records.h"
#include "text_scan.h"
#include "wording.h"

namespace vexmora {
namespace {

// Longer lines cannot be sound data records: a count field holds at most 255 bytes.
constexpr std::size_t kKeptLine = 4 + 2 * 255 + 8;
constexpr std::uint64_t kCopyStep = std::uint64_t{16} << 20;


// A data record that can be written again with other data bytes: hex digits only, and a
// count field that counts the bytes after it.
struct SoundRecord {
  std::size_t data_at = 0;  // where its data digits start
  std::string data;         // its data bytes
  bool lower_case = false;
};

std::optional<SoundRecord> Sound(std::string_view line, char type) {
  const std::size_t digits = AddressDigits(type);
  if (line.size() % 2 != 0 || line.size() < 4 + digits + 2 || !AllHexDigits(line.data() + 2, line.size() - 2)) {
    return std::nullopt;
  }
  std::uint32_t count = 0;
  ParseHexDigits(line.substr(2, 2), count);
  if (2 * count != line.size() - 4) return std::nullopt;
  SoundRecord record;
  record.data_at = 4 + digits;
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

// A change's place in the order given, and the addresses it reaches.
struct Reach {
  std::uint64_t first;
  std::uint64_t end;
  std::size_t change;
};

// A line of the file replaced in the output.
struct Edit {
  std::uint64_t offset;
  std::size_t length;
  std::string text;
};

class Patch {
 public:
  Patch(const std::string& path, const std::vector<PatchChange>& changes, const ProgressSink& progress,
        const PatchOptions& options)
      : path_(path), changes_(changes), options_(options), flash_(path, no_progress_, options.buffer_size),
        meter_(2 * flash_.input().text_size() + 1, progress) {
    if (options_.header && options_.header->size() != kHeaderSize) {
      throw FileError("a header block holds 8,172 bytes, not " + Grouped(options_.header->size()), path_);
    }
    for (std::size_t i = 0; i < changes_.size(); ++i) {
      const PatchChange& change = changes_[i];
      if (change.kind == PatchChange::Kind::kAt) {
        if (change.bytes.empty()) continue;
        at_.push_back({change.address, change.address + change.bytes.size(), i});
        covered_.emplace_back();
      } else {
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
    if (options_.dry_run) {
      Read();
      CheckAll();
      PatchResult result = Result();
      meter_.Update(2 * flash_.input().text_size() + 1);
      return result;
    }
    // The copy runs alongside the reading, up to where what stays is known.
    InputFile input(path_);
    TempFile output(options_.output_path);
    std::thread writer([&] { Write(input, output.writer()); });
    PatchResult result;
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
    output.Commit();
    result.written = true;
    result.output_path = options_.output_path;
    meter_.Update(2 * flash_.input().text_size() + 1);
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
    EndPart();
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
    if (part_change_ != nullptr) {
      std::uint8_t data[kMaxRecordData];
      if (!DecodeFullDataRecord(record, data)) return false;
      if (!SameAsPart(reinterpret_cast<const char*>(data), kMaxRecordData)) return false;
      Reached(address, kMaxRecordData);
    }
    if (address < high_) {
      std::uint8_t data[kMaxRecordData];
      DecodeFullDataRecord(record, data);
      WrittenAgain(address, std::string(reinterpret_cast<const char*>(data), kMaxRecordData));
    }
    Ascend(address, kMaxRecordData);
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
      type_ = DataRecordType(head.head());
      // In a part that changes, the split's bytes of every S3 record are held against it.
      comparing_ = type_ == '3' && part_change_ != nullptr;
      differs_ = false;
      line_bytes_ = 0;
      pairs_.Reset();
    }
    if (kept_.size() <= kKeptLine) kept_.append(piece.text.substr(0, kKeptLine + 1 - kept_.size()));
    if (comparing_) pairs_.Feed(piece.text);
    if (!piece.ends_line) return;
    if (head.length() > 0) {
      last_line_ = line_offset_;
      last_length_ = head.length();
      closing_lower_case_ = std::any_of(kept_.begin(), kept_.end(), [](char c) { return c >= 'a' && c <= 'f'; });
    }
    if (head.kind() == RecordKind::kGroupStart) {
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
    if (at_reaches || differs_) {
      Change(line, address, bytes, placed);
    } else if (placed && bytes > 0 && address < high_) {
      // A record that stays, over addresses a record before it may have changed.
      if (const std::optional<SoundRecord> sound = kept_.size() <= kKeptLine ? Sound(kept_, type_) : std::nullopt) {
        WrittenAgain(address, sound->data);
      } else {
        WrittenAgain(address, SplitBytes(kept_, type_, bytes));
      }
    }
    if (placed) Ascend(address, bytes);
    if (type_ == '3') {
      tracker_.DataRecord(DataRecordAddressText(head.head()), bytes, line);
      stream_ += bytes;
    }
  }

  // The split's bytes of an S3 record of the part that changes, as they come.
  void ComparePairs(const char* hex, std::size_t pairs) {
    if (pairs == 0) return;
    scratch_.resize(pairs);
    DecodeHexPairs(hex, pairs, reinterpret_cast<std::uint8_t*>(scratch_.data()));
    const std::uint64_t at = stream_ + line_bytes_;
    line_bytes_ += pairs;
    const std::string& part = part_change_->bytes;
    if (at >= part.size()) return;  // a part file too short is refused at the part's end
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pairs, part.size() - at));
    if (std::memcmp(scratch_.data(), part.data() + at, n) != 0) differs_ = true;
  }

  bool SameAsPart(const char* data, std::size_t size) const {
    const std::string& part = part_change_->bytes;
    if (stream_ >= part.size()) return true;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, part.size() - stream_));
    return std::memcmp(data, part.data() + stream_, n) == 0;
  }

  // The record just read holds bytes a change reaches: written again where they differ.
  void Change(std::uint64_t line, std::uint64_t address, std::uint64_t bytes, bool placed) {
    const std::optional<SoundRecord> sound =
        kept_.size() <= kKeptLine && placed ? Sound(kept_, type_) : std::nullopt;
    if (!sound || sound->data.size() != bytes) {
      throw FileError("line " + Grouped(line) + " holds bytes to change but is not a sound data record: " +
                          "patch rewrites sound records only",
                      path_);
    }
    std::string data = sound->data;
    if (part_change_ != nullptr && type_ == '3') {
      const std::string& part = part_change_->bytes;
      for (std::size_t i = 0; i < data.size() && stream_ + i < part.size(); ++i) data[i] = part[stream_ + i];
    }
    for (auto it = FirstAtReaching(address); it != at_.end() && it->first < address + bytes; ++it) {
      const PatchChange& change = changes_[it->change];
      const std::uint64_t low = std::max(address, it->first);
      const std::uint64_t high = std::min(address + bytes, it->end);
      for (std::uint64_t a = low; a < high; ++a) data[a - address] = change.bytes[a - change.address];
      covered_[static_cast<std::size_t>(it - at_.begin())].push_back({low, high, it->change});
    }
    if (address < high_ || data != sound->data) WrittenAgain(address, sound->data, data);
    if (data == sound->data) return;
    const std::string text = Rewritten(kept_, *sound, data);
    delta_ += static_cast<std::int64_t>(SumOf(text)) - static_cast<std::int64_t>(SumOf(kept_));
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      edits_.push_back({line_offset_, kept_.size(), text});
    }
    ++records_;
  }

  // A record writes `before` from `address`, and `after` once patched: where a record before
  // it changed any of those addresses, this one's bytes are what the flash holds there.
  void WrittenAgain(std::uint64_t address, const std::string& before, const std::string& after) {
    if (before != after) {
      changed_.push_back({address, before, after});
      changed_low_ = std::min(changed_low_, address);
      changed_high_ = std::max(changed_high_, address + after.size());
    } else if (address < changed_high_ && address + before.size() > changed_low_) {
      changed_.push_back({address, before, after});
    }
  }
  void WrittenAgain(std::uint64_t address, const std::string& bytes) { WrittenAgain(address, bytes, bytes); }

  void Ascend(std::uint64_t address, std::uint64_t bytes) { high_ = std::max(high_, address + bytes); }

  // A record's bytes by the split's rule: one per pair from the data on that still has a
  // character after it, as far as `line` holds them.
  static std::string SplitBytes(std::string_view line, char type, std::uint64_t bytes) {
    const std::size_t from = 4 + AddressDigits(type);
    std::string data;
    for (std::size_t i = 0; i < bytes && from + 2 * i + 2 < line.size(); ++i) {
      data += static_cast<char>(kHexValue[static_cast<unsigned char>(line[from + 2 * i])] * 16 +
                                kHexValue[static_cast<unsigned char>(line[from + 2 * i + 1])]);
    }
    return data;
  }

  // The --at changes, by address; the first that ends past `address`.
  std::vector<Reach>::const_iterator FirstAtReaching(std::uint64_t address) const {
    return std::upper_bound(at_.begin(), at_.end(), address,
                            [](std::uint64_t a, const Reach& reach) { return a < reach.end; });
  }
  bool AtChangesReach(std::uint64_t address, std::uint64_t bytes) const {
    const auto it = FirstAtReaching(address);
    return bytes > 0 && it != at_.end() && it->first < address + bytes;
  }

  // Addresses the part that changes writes, for telling two changes of one address apart.
  void Reached(std::uint64_t address, std::uint64_t bytes) {
    if (!part_reach_.empty() && part_reach_.back().end == address && part_reach_.back().change == part_index_) {
      part_reach_.back().end += bytes;
    } else {
      part_reach_.push_back({address, address + bytes, part_index_});
    }
  }

  void StartPart(unsigned number) {
    started_ = true;
    const auto it = parts_.find(number);
    part_change_ = it == parts_.end() ? nullptr : &changes_[it->second];
    part_index_ = it == parts_.end() ? 0 : it->second;
    part_number_ = number;
    parts_seen_ = number;
  }

  void EndPart() {
    if (!started_) StartPart(tracker_.number());
    if (part_change_ == nullptr) return;
    if (part_change_->bytes.size() != stream_) {
      throw FileError("part " + std::to_string(part_number_) + " holds " + Counted(stream_, "byte", "bytes") + ", '" +
                          part_change_->name + "' gives " + Grouped(part_change_->bytes.size()) +
                          ": patch changes bytes, it adds or removes none",
                      path_);
    }
    done_parts_.push_back(part_number_);
    part_change_ = nullptr;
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
    result.ranges = Ranges();
    if (closing_.matches() && last_line_ != kNoLine) {
      const auto sum = static_cast<std::uint16_t>(static_cast<std::int64_t>(closing_.sum) + delta_);
      result.closing_sum = sum;
      if (sum != closing_.recorded_sum) {
        std::string text = FormChecksumRecord(sum);
        if (closing_lower_case_) text = LowerCase(std::move(text));
        const std::lock_guard<std::mutex> lock(mutex_);
        edits_.push_back({last_line_, static_cast<std::size_t>(last_length_), text});
        result.closing_rewritten = true;
      }
    } else {
      result.closing_sum = closing_.recorded_sum;
    }
    return result;
  }

  // What the flash holds before and after where a record changed: at each address the last
  // record's bytes that writes it, so a byte written again unchanged later is no change.
  std::vector<PatchedRange> Ranges() const {
    std::map<std::uint64_t, std::pair<char, char>> bytes;
    for (const PatchedRange& stretch : changed_) {
      for (std::size_t i = 0; i < stretch.after.size(); ++i) {
        const std::uint64_t at = stretch.first + i;
        // Records that changed nothing count only over bytes another one changed.
        if (stretch.before == stretch.after && !bytes.contains(at)) continue;
        bytes[at] = {stretch.before[i], stretch.after[i]};
      }
    }
    std::vector<PatchedRange> ranges;
    for (const auto& [address, pair] : bytes) {
      if (pair.first == pair.second) continue;
      if (ranges.empty() || ranges.back().last() + 1 != address) ranges.push_back({address, {}, {}});
      ranges.back().before += pair.first;
      ranges.back().after += pair.second;
    }
    return ranges;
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
  // reading has settled them.
  void Write(InputFile& input, BufferedWriter& out) noexcept {
    try {
      const std::uint64_t size = input.Size();
      out.Preallocate(size);
      std::uint64_t at = 0;
      // What stays is copied a stretch at a time, for the progress.
      const auto copy_to = [&](std::uint64_t end) {
        while (at < end) {
          const std::uint64_t step = std::min<std::uint64_t>(kCopyStep, end - at);
          out.CopyFrom(input, at, step);
          at += step;
          copied_.store(at > kHeaderSize ? at - kHeaderSize : 0, std::memory_order_relaxed);
        }
      };
      if (options_.header) {
        out.Append(*options_.header);
        out.Commit();
        at = kHeaderSize;
      }
      std::size_t next = 0;
      for (;;) {
        std::vector<Edit> edits;
        std::uint64_t until = 0;
        bool done = false;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          settled_.wait(lock, [&] { return read_done_ || safe_ > at; });
          if (stop_) return;
          done = read_done_;
          until = done ? size : safe_;
          for (; next < edits_.size() && edits_[next].offset < until; ++next) edits.push_back(edits_[next]);
        }
        for (const Edit& edit : edits) {
          copy_to(edit.offset);
          out.Append(edit.text);
          out.Commit();
          at += edit.length;
        }
        if (done) break;
        copy_to(std::max(at, until));
      }
      copy_to(size);
    } catch (...) {
      write_failure_ = std::current_exception();
      // The reading goes on to its end; what it finds about the file comes first.
    }
  }

  static constexpr std::uint64_t kNoLine = ~std::uint64_t{0};

  std::string path_;
  const std::vector<PatchChange>& changes_;
  const PatchOptions& options_;
  const ProgressSink no_progress_;  // the patch's progress is its own, over both steps
  FlashReading flash_;
  ProgressMeter meter_;

  std::vector<Reach> at_;                    // the --at changes by address
  std::vector<std::vector<Reach>> covered_;  // per --at change, what records hold of it
  std::map<unsigned, std::size_t> parts_;    // the --part changes by part number
  std::vector<Reach> part_reach_;
  std::vector<unsigned> done_parts_;

  PartTracker tracker_;
  bool started_ = false;
  const PatchChange* part_change_ = nullptr;
  std::size_t part_index_ = 0;
  unsigned part_number_ = 0;
  unsigned parts_seen_ = 0;
  std::uint64_t stream_ = 0;  // the part's data bytes before the record being read

  // The line being read.
  std::uint64_t line_offset_ = 0;
  std::string kept_;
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

  // Shared with the writer, under mutex_.
  std::mutex mutex_;
  std::condition_variable settled_;
  std::uint64_t safe_ = 0;
  bool read_done_ = false;
  bool stop_ = false;
  std::vector<Edit> edits_;
  std::exception_ptr write_failure_;
  std::atomic<std::uint64_t> copied_{0};
  std::uint64_t latest_line_ = 0;  // where the latest line the reading met starts
  // Every record that changed, and every later one over addresses where one did, in file order.
  std::vector<PatchedRange> changed_;
  std::uint64_t changed_low_ = ~std::uint64_t{0};
  std::uint64_t changed_high_ = 0;
  std::uint64_t high_ = 0;  // the end of the data so far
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
    change.bytes = ReadChangeFile(list->PartPath(entry));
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
  if (!options.dry_run && !IsStandardOutput(options.output_path)) claims.push_back({FolderOf(options.output_path), FolderUse::kWrite});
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
