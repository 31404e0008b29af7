// The part file a split is filling, and the write points that bound what waits in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/io/paths.h"
#include "conversion/jobs/split.h"

namespace vexmora::split_internal {

// Decoded bytes wait here between write points; 16 well-formed records never fill it.
inline constexpr std::size_t kPendingCapacity = 10231;
inline constexpr std::size_t kRecordsPerWrite = 16;

// The part file being filled: a temporary until the whole split succeeds, given up on a
// failure. Write points mark how many decoded bytes may wait in the writer: one after
// every kRecordsPerWrite data records of the part, and one wherever the pending bytes
// would overflow.
class PartFile {
 public:
  void Open(StagedFiles& files, std::string path) {
    path_ = std::move(path);
    size_ = 0;
    records_since_write_ = 0;
    files.Open(writer_, path_.substr(NameStart(path_)));
  }

  // Appends the bytes of `pairs` hex pairs, writing out early rather than overflow.
  void AppendPairs(const char* hex, std::size_t pairs) {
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
  // A data record's bytes are all appended.
  void RecordTaken() { RecordsTaken(1); }

  // Appends the data of a run of data record lines of 64 bytes as written from the start
  // of `text`, up to the next write point and never so many that the pending bytes would
  // need an early write.
  Record64Run AppendRecord64Run(std::string_view text) {
    std::size_t max_records = kRecordsPerWrite - records_since_write_;
    const std::size_t room = (kPendingCapacity - writer_.uncommitted()) / kMaxRecordData;
    if (room < max_records) max_records = room;
    if (max_records == 0) return {};
    auto* out = reinterpret_cast<std::uint8_t*>(writer_.Reserve(max_records * kMaxRecordData));
    const Record64Run run = DecodeRecord64Run(text.data(), text.size(), max_records, out);
    writer_.Advance(run.records * kMaxRecordData);
    size_ += run.records * kMaxRecordData;
    RecordsTaken(run.records);
    return run;
  }

  // Writes the rest; the part as the split's result names it.
  SplitPart Close(const std::string& address) {
    writer_.Close();
    return {path_, address, size_};
  }
  void Abandon() noexcept { writer_.Discard(); }

 private:
  void RecordsTaken(std::size_t records) noexcept {
    records_since_write_ += records;
    if (records_since_write_ == kRecordsPerWrite) {
      writer_.Commit();
      records_since_write_ = 0;
    }
  }

  BufferedWriter writer_;
  std::string path_;
  std::uint64_t size_ = 0;
  std::size_t records_since_write_ = 0;  // data records appended since the last write point
};

}  // namespace vexmora::split_internal
