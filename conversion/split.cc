#include "split.h"

#include <memory>

#include "file_io.h"
#include "line_reader.h"
#include "list_file.h"
#include "records.h"

namespace vexmora {
namespace {

// Decoded bytes wait here between write points; 16 well-formed records never fill it.
constexpr std::size_t kPendingCapacity = 10231;
constexpr unsigned kRecordsPerWrite = 16;

std::string PartPath(const std::string& base, unsigned number) {
  return base + std::to_string(number) + ".bin";
}

// The part file being filled. Bytes since the last write point stay uncommitted
// in the writer, so a failure leaves on disk exactly what the write points wrote.
class PartSink {
 public:
  void Open(std::string path) {
    path_ = std::move(path);
    size_ = 0;
    writer_.Open(path_);
  }

  void WritePoint() noexcept { writer_.Commit(); }

  // Appends the bytes of `pairs` hex pairs, writing out early rather than overflow.
  void AppendHex(const char* hex, std::size_t pairs) {
    while (pairs > 0) {
      std::size_t room = kPendingCapacity - writer_.uncommitted();
      if (room == 0) {
        writer_.Commit();
        room = kPendingCapacity;
      }
      const std::size_t chunk = pairs < room ? pairs : room;
      auto* out = reinterpret_cast<std::uint8_t*>(writer_.Reserve(chunk));
      DecodeHexPairs(hex, chunk, out);
      writer_.Advance(chunk);
      size_ += chunk;
      hex += 2 * chunk;
      pairs -= chunk;
    }
  }

  // Appends the data of a data record line of 64 bytes as written; false, with
  // nothing appended, for any other line or when the bytes would need an early write.
  bool AppendFullRecord(const char* line) {
    if (writer_.uncommitted() + kMaxRecordData > kPendingCapacity) return false;
    auto* out = reinterpret_cast<std::uint8_t*>(writer_.Reserve(kMaxRecordData));
    if (!DecodeFullDataRecord(line, out)) return false;
    writer_.Advance(kMaxRecordData);
    size_ += kMaxRecordData;
    return true;
  }

  SplitPart Close(std::string address) {
    writer_.Close();
    return {path_, std::move(address), size_};
  }
  void Abandon() noexcept { writer_.FlushCommittedAndClose(); }

 private:
  BufferedWriter writer_;
  std::string path_;
  std::uint64_t size_ = 0;
};

// Decodes a data record line that arrives in pieces. A pair is data only when
// at least one more character follows it, so up to two characters wait here.
class StreamedDataLine {
 public:
  explicit StreamedDataLine(PartSink& sink) : sink_(sink) {}

  void Feed(std::string_view text) {
    if (held_ == 1 && !text.empty()) {
      held_chars_[held_++] = text.front();
      text.remove_prefix(1);
    }
    if (held_ == 2 && !text.empty()) {
      sink_.AppendHex(held_chars_, 1);
      held_ = 0;
    }
    if (held_ != 0) return;
    const std::size_t pairs = text.size() >= 3 ? (text.size() - 1) / 2 : 0;
    sink_.AppendHex(text.data(), pairs);
    text.remove_prefix(2 * pairs);
    for (char c : text) held_chars_[held_++] = c;
  }

 private:
  PartSink& sink_;
  char held_chars_[2] = {};
  int held_ = 0;
};

}  // namespace

SplitResult ExtractBinFiles(const std::string& path, const ProgressSink& progress,
                            const MessageSink& message, const SplitOptions& options) {
  const std::string flash_path = path;
  const std::string base = options.output_folder.empty()
                               ? OutputBase(flash_path, ".shx", kSplitFolder)
                               : OutputBaseIn(options.output_folder, flash_path, ".shx");

  // The flash file is checked before any output is touched.
  InputFile flash(flash_path);
  const std::uint64_t file_size = flash.Size();
  auto header = std::make_unique<char[]>(kHeaderSize);
  flash.ReadExact(header.get(), kHeaderSize);
  const std::uint64_t text_size = file_size > kHeaderSize ? file_size - kHeaderSize : 0;

  SplitResult result;
  result.list_path = base + ".lst";
  // No list may name the parts of a split that does not finish.
  RemoveFileIfExists(result.list_path);
  {
    OutputFile part0(PartPath(base, 0));
    part0.Write(header.get(), kHeaderSize);
    part0.Close();
    result.parts.push_back({part0.path(), std::string(), kHeaderSize});
  }

  unsigned part_number = 1;
  PartSink part;
  part.Open(PartPath(base, part_number));
  std::string part_address;
  std::vector<std::string> list_lines{std::string(kPartLinePrefix) + "1"};
  ProgressMeter meter(text_size, progress);
  meter.Send(0);

  try {
    LineReader reader(flash);
    LinePiece piece;
    bool seen_record = false;
    bool new_part = true;
    unsigned records_since_write = 0;
    std::uint64_t consumed = 0;
    for (;;) {
      if (!new_part) {
        // Runs of data records of 64 bytes as written, taken in place; the first
        // line that is anything else goes the general way below.
        const std::string_view window = reader.Window(kMaxDataRecordSize);
        const char* line = window.data();
        const char* const end = line + window.size();
        while (end - line >= static_cast<std::ptrdiff_t>(kMaxDataRecordSize)) {
          // A line of 142 characters ends there at CR LF, a lone CR or a lone LF.
          const char eol = line[kFullDataRecordLength];
          std::size_t taken = 0;
          if (eol == '\r' || eol == '\n') {
            taken = eol == '\r' && line[kFullDataRecordLength + 1] == '\n' ? kFullDataRecordLength + 2
                                                                          : kFullDataRecordLength + 1;
          }
          if (taken == 0 || !part.AppendFullRecord(line)) break;
          line += taken;
          consumed += kFullDataRecordLength;
          if (++records_since_write == kRecordsPerWrite) {
            part.WritePoint();
            records_since_write = 0;
          }
          meter.Update(consumed);
        }
        reader.Consume(static_cast<std::size_t>(line - window.data()));
      }
      if (!reader.Next(piece)) break;
      consumed += piece.text.size();
      const RecordKind kind = KindOfLine(piece.text);
      if (kind == RecordKind::kGroupStart) {
        // The first group start opens part 1 itself; later ones open the next part.
        if (seen_record) {
          part.WritePoint();
          records_since_write = 0;
          result.parts.push_back(part.Close(std::move(part_address)));
          part_address.clear();
          ++part_number;
          part.Open(PartPath(base, part_number));
          new_part = true;
          list_lines.push_back(std::string(kPartLinePrefix) + std::to_string(part_number));
        }
        seen_record = true;
      } else if (kind == RecordKind::kData) {
        seen_record = true;
        ++records_since_write;
        if (new_part) {
          new_part = false;
          part_address = std::string(DataRecordAddressText(piece.text));
          list_lines.push_back(std::string(kAddressLinePrefix) + part_address);
        }
        if (piece.ends_line) {
          part.AppendHex(piece.text.data() + kDataOffset, DataByteCount(piece.text.size()));
        } else {
          // A line longer than the read buffer: decode it as it streams past.
          StreamedDataLine line(part);
          line.Feed(piece.text.substr(kDataOffset));
          while (reader.Next(piece)) {
            consumed += piece.text.size();
            line.Feed(piece.text);
            if (piece.ends_line) break;
          }
        }
      }
      while (!piece.ends_line && reader.Next(piece)) consumed += piece.text.size();
      if (records_since_write == kRecordsPerWrite) {
        part.WritePoint();
        records_since_write = 0;
      }
      meter.Update(consumed);
    }
    part.WritePoint();
    result.parts.push_back(part.Close(std::move(part_address)));
  } catch (...) {
    part.Abandon();
    throw;
  }
  flash.Close();

  WriteListFile(result.list_path, list_lines);
  if (message) message(kCompleted);
  meter.Send(0);
  return result;
}

}  // namespace vexmora
