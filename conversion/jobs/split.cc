#include "conversion/jobs/split.h"

#include <memory>
#include <optional>

#include "conversion/base/wording.h"
#include "conversion/format/flash_file.h"
#include "conversion/format/list_file.h"
#include "conversion/format/part_names.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/io/folder_lock.h"
#include "conversion/io/line_reader.h"
#include "conversion/io/paths.h"
#include "conversion/reading/inspect.h"
#include "conversion/reading/summary.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {
namespace {

constexpr const char* kStrictNeedsAFile =
    "--strict reads the flash file twice, and a pipe can be read only once: give it a file";

// Decoded bytes wait here between write points; 16 well-formed records never fill it.
constexpr std::size_t kPendingCapacity = 10231;
constexpr unsigned kRecordsPerWrite = 16;

// The part file being filled: a temporary until the whole split succeeds, given up on a
// failure. Write points mark how many decoded bytes may wait in the writer.
class PartSink {
 public:
  void Open(StagedFiles& files, std::string path) {
    path_ = std::move(path);
    size_ = 0;
    files.Open(writer_, path_.substr(NameStart(path_)));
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

  // Appends the data of a run of data record lines of 64 bytes as written from the
  // start of `text`, up to `max_records` and never so many that the pending bytes would
  // need an early write.
  FullRecordRun AppendFullRecords(std::string_view text, std::size_t max_records) {
    const std::size_t room = (kPendingCapacity - writer_.uncommitted()) / kMaxRecordData;
    if (room < max_records) max_records = room;
    if (max_records == 0) return {};
    auto* out = reinterpret_cast<std::uint8_t*>(writer_.Reserve(max_records * kMaxRecordData));
    const FullRecordRun run = DecodeFullDataRecords(text.data(), text.size(), max_records, out);
    writer_.Advance(run.records * kMaxRecordData);
    size_ += run.records * kMaxRecordData;
    return run;
  }

  SplitPart Close(const std::string& address) {
    writer_.Close();
    return {path_, address, size_};
  }
  void Abandon() noexcept { writer_.Discard(); }

 private:
  BufferedWriter writer_;
  std::string path_;
  std::uint64_t size_ = 0;
};

// Decodes a data record line that arrives in pieces. A pair is data only when
// at least one more character follows it, so up to two characters wait here.
// A part file this split would write that another list names.
struct Collision {
  std::uint64_t part = 0;  // the number this split would give it
  std::string file;        // its name
  std::string list;        // the other list's name
};

// The part number `text` is as this split writes numbers (decimal, no leading zero).
std::optional<std::uint64_t> WrittenNumber(std::string_view text) {
  if (text.size() > 18 || !IsDecimal(text) || (text[0] == '0' && text.size() > 1)) {
    return std::nullopt;
  }
  return std::stoull(std::string(text));
}

// The part file of the lowest number that this split (base0.bin, base1.bin, ...) would
// write and another list in the folder names, as base + Number + ".bin" of its own base.
// Only a base that differs from ours by trailing digits can name one of ours: fw.lst
// names fw10.bin, which is the header part of fw1.shx. A list of our own base is ours.
std::optional<Collision> FirstCollision(const std::string& folder, const std::string& base) {
  const std::string ours = base.substr(NameStart(base));
  std::optional<Collision> first;
  std::vector<std::string> lists;
  try {
    lists = FileNamesIn(folder, ".lst");
  } catch (const FileError& error) {
    throw FileError(std::string(error.what()) +
                        " (the folder cannot be listed to check that no other list's parts are overwritten)",
                    error.path());
  }
  for (const std::string& name : lists) {
    const std::string theirs = CutExtension(name, ".lst");
    // Windows takes FW1.lst for fw1.lst and Ä10.bin for ä10.bin: one file each.
    std::string_view digits = DigitsAfterName(ours, theirs);
    const bool shorter = !digits.empty();
    if (!shorter) digits = DigitsAfterName(theirs, ours);
    const bool longer = !shorter && !digits.empty();
    if (!IsDecimal(digits)) continue;
    std::optional<std::vector<TFiles>> entries;
    try {
      entries = ReadListFile(JoinPath(folder, name));
    } catch (const FileError& error) {
      throw FileError(Quoted(name) + " could not be read to check that none of its parts is overwritten: " +
                      error.what());
    }
    if (!entries) continue;
    std::vector<std::string_view> numbers{"0"};  // the header part
    for (const TFiles& entry : *entries) {
      if (IsDecimal(entry.Number)) numbers.push_back(entry.Number);
    }
    for (const std::string_view number : numbers) {
      // theirs + number == ours + k
      std::optional<std::uint64_t> k;
      if (shorter && number.starts_with(digits)) k = WrittenNumber(number.substr(digits.size()));
      if (longer) k = WrittenNumber(std::string(digits) + std::string(number));
      if (k && (!first || *k < first->part)) {
        first = Collision{*k, PartFileName(ours, std::to_string(*k)), name};
      }
    }
  }
  return first;
}

}  // namespace

SplitResult ExtractBinFiles(const std::string& path, const ProgressSink& progress,
                            const MessageSink& message, const SplitOptions& options) {
  const std::string& flash_path = path;
  const std::string folder = options.output_folder.empty()
                                 ? FolderBeside(flash_path, kSplitFolder)
                                 : options.output_folder;
  const std::string base = PartsBaseIn(folder, flash_path, ".shx");
  // Refused before anything is read or written. Part names past 1 need no check of their
  // own: base + number + ".bin" is a device name only for a base of COM or LPT and a
  // number of 1 to 9 (part 1 here), or for a base with a dot, whose list shares the stem.
  CheckWindowsName(base + ".lst");
  CheckWindowsName(PartFileName(base, "0"));
  CheckWindowsName(PartFileName(base, "1"));

  // The flash file is checked before any output is touched.
  FlashReading flash(flash_path, progress);

  SplitResult result;
  result.list_path = base + ".lst";
  // The checks read the flash file before the split does; a pipe gives its text once.
  bool inspected = false;
  const auto inspect = [&](const std::string& pipe_message) {
    if (inspected) return;
    if (flash.input().file.Position() != kHeaderSize) throw FileError(pipe_message, path);
    result.summary = InspectFlashFile(path, nullptr);
    inspected = true;
  };
  // No part file of another split is overwritten; part files 0 and 1 are always written,
  // a higher one only when the flash file has that many parts.
  const auto refuse_collisions = [&] {
    const std::optional<Collision> collision = FirstCollision(folder, base);
    if (!collision) return;
    const std::string file = "'" + collision->file + "' ";
    if (collision->part > 1) {
      inspect(file + "may be a part of " + collision->list + ": a pipe cannot be read twice to count the parts");
    }
    if (collision->part <= 1 || collision->part <= result.summary.parts.size()) {
      throw FileError(file + "is a part of " + collision->list);
    }
  };

  // One job per folder: the check for other lists and every write happen under its lock.
  std::optional<FolderLock> lock;
  lock.emplace(folder, options.waiting);
  if (options.strict) inspect(kStrictNeedsAFile);
  refuse_collisions();
  if (options.strict && !Warnings(result.summary).empty()) {
    result.written = false;
    return result;
  }

  // A link of another user in place of the folder, the list or a part file there
  // already is refused before any output is touched.
  const std::string ours = base.substr(NameStart(base));
  const std::string list_name = result.list_path.substr(NameStart(result.list_path));
  CheckLinksIn(folder, [&](std::string_view name) {
    if (name == list_name) return true;
    if (name.size() < ours.size() + 4 || !name.starts_with(ours) || !name.ends_with(".bin")) {
      return false;
    }
    return WrittenNumber(name.substr(ours.size(), name.size() - ours.size() - 4)).has_value();
  });

  // The folder beside the flash file is made as ever, whatever comes of it; a folder
  // asked for is made with every level it lacks, or the reason why not is the failure.
  if (options.output_folder.empty()) {
    CreateFolder(folder);
  } else {
    CreateFolders(folder);
  }
  if (!lock->held()) {
    // A folder made just now: another job may have made it too, and written into it since.
    lock.emplace(folder, options.waiting);
    refuse_collisions();
  }
  // Every output is written beside its place and put there only once the whole split has
  // succeeded: a split that fails leaves the folder as it was, and the list always names
  // the parts it was written with.
  StagedFiles outputs(folder);
  {
    BufferedWriter part0(kHeaderSize);
    const std::string path = PartFileName(base, "0");
    outputs.Open(part0, path.substr(NameStart(path)));
    part0.Append(flash.input().header.get(), kHeaderSize);
    part0.Close();
    result.parts.push_back({path, std::string(), kHeaderSize});
  }

  PartSink part;
  part.Open(outputs, PartFileName(base, "1"));
  std::vector<std::string> list_lines{std::string(kPartLinePrefix) + "1"};
  flash.meter().Send(0);

  SummaryBuilder builder(RunsKept::kSwept);
  try {
    TextScan& scan = flash.scan();
    LinePiece piece;
    unsigned records_since_write = 0;
    for (;;) {
      if (builder.parts().has_data()) {
        // Runs of data records of 64 bytes as written, taken in place; the first
        // line that is anything else goes the general way below.
        const std::string_view window = scan.Window(kMaxDataRecordSize);
        std::size_t taken = 0;
        std::uint64_t records = 0;
        std::uint64_t char_sum = 0;
        std::size_t last_record = 0;
        for (;;) {
          // Runs end at write points, and where a record does not follow the one before.
          const FullRecordRun run =
              part.AppendFullRecords(window.substr(taken), kRecordsPerWrite - records_since_write);
          if (run.records == 0) break;
          builder.FullDataRecords(window.data() + taken, run.first_address, run.records,
                                  scan.line() + records + 1);
          last_record = taken + run.last;
          records += run.records;
          char_sum += run.char_sum;
          taken += run.length;
          records_since_write += static_cast<unsigned>(run.records);
          if (records_since_write == kRecordsPerWrite) {
            part.WritePoint();
            records_since_write = 0;
          }
        }
        if (records > 0) scan.Took(taken, records, char_sum, window.data() + last_record);
      }
      if (!scan.Next(piece)) break;
      const std::uint64_t line = scan.line();
      if (scan.line_head().kind() == RecordKind::kData) {
        ++records_since_write;
        if (piece.ends_line) {
          const std::size_t pairs = DataByteCount(piece.text.size());
          try {
            part.AppendHex(piece.text.data() + kDataOffset, pairs);
          } catch (TextError& error) {
            PlaceBadDigit(error, piece.text.data() + kDataOffset, 2 * pairs, kDataOffset);
            throw;
          }
        } else {
          // A line longer than the read buffer: decode it as it streams past.
          HexPairStream pairs([&part](const char* hex, std::size_t n) { part.AppendHex(hex, n); });
          pairs.Feed(piece.text);
          while (!piece.ends_line && scan.Next(piece)) pairs.Feed(piece.text);
        }
      }
      while (!piece.ends_line && scan.Next(piece)) {
      }
      switch (builder.Line(scan.line_head(), line)) {
        case PartChange::kNextPart:
          part.WritePoint();
          records_since_write = 0;
          result.parts.push_back(part.Close(builder.parts().ended().first_address));
          part.Open(outputs, PartFileName(base, std::to_string(builder.parts().number())));
          list_lines.push_back(std::string(kPartLinePrefix) + std::to_string(builder.parts().number()));
          break;
        case PartChange::kFirstData:
          // The part's first data record gives the list its address.
          list_lines.push_back(std::string(kAddressLinePrefix) + builder.parts().address());
          break;
        case PartChange::kNone:
          break;
      }
      if (records_since_write == kRecordsPerWrite) {
        part.WritePoint();
        records_since_write = 0;
      }
    }
    part.WritePoint();
    result.parts.push_back(part.Close(builder.parts().address()));
  } catch (TextError& error) {
    part.Abandon();
    if (error.place().line == 0) error.set_line(flash.scan().line());
    throw;
  } catch (...) {
    part.Abandon();
    throw;
  }
  flash.Close();
  result.summary = builder.Finish(kHeaderSize, flash.Closing());

  {
    BufferedWriter list;
    outputs.Open(list, list_name);
    WriteListLines(list, list_lines);
    list.Close();
  }
  outputs.Commit();
  if (message) message(kCompleted);
  flash.meter().Send(0);
  return result;
}

}  // namespace vexmora
