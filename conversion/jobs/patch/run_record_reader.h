// A run's records read again by address: from where a run's changed records start, the
// data pairs each record holds of one segment's addresses, the lines between them passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/format/records.h"
#include "conversion/io/line_reader.h"
#include "conversion/jobs/patch/record_runs.h"
#include "conversion/reading/text_scan.h"

namespace vexmora::patch_internal {

class RunRecordReader {
 public:
  // Given, as the records hold them, the hex digits of a segment's bytes: `hex` those of
  // `bytes`, of run `run`.
  class Pairs {
   public:
    virtual void SegmentPairs(const char* hex, const AddressRange& bytes, std::size_t run) = 0;

   protected:
    ~Pairs() = default;
  };

  RunRecordReader(const std::string& path, std::size_t buffer_size, const std::vector<RecordRun>& runs, Pairs& out);

  // Reading goes on at the segment's first record; a later segment of the same run starts
  // again at the record where the last one ended.
  void Start(const Segment& segment);
  // The segment is not read to its end yet.
  bool active() const noexcept { return active_; }
  // The next piece of a line, its pairs in the segment to `out`.
  void ReadPiece();

 private:
  // Where a run's reading stands: the line of its next record that may hold bytes wanted.
  struct Cursor {
    std::uint64_t offset;
    std::uint64_t address;  // where that record starts
  };

  LineReader& ReaderAt(std::uint64_t offset);
  void AppendPairs(const char* hex, std::size_t pairs);

  const std::string& path_;
  const std::vector<RecordRun>& runs_;
  Pairs& out_;
  std::vector<Cursor> cursors_;
  Segment segment_{};
  bool active_ = false;

  LineWindows windows_;
  LineReader* reader_ = nullptr;
  std::uint64_t next_line_ = 0;  // offset of the line the reader gives next
  LineHead head_;
  bool in_run_ = false;  // the line being read is the run's next record
  std::uint64_t next_address_ = 0;
  std::uint64_t line_bytes_ = 0;
  HexPairStream<PairsTo<&RunRecordReader::AppendPairs>> pairs_{{this}};
};

}  // namespace vexmora::patch_internal
