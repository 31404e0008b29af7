// The records of one run read again by address, from where the reading of that run stands:
// the data records of the run's kind that go on at the address reached, the lines between
// them (other lines, records of no bytes) passed over, and of their data pairs those at the
// addresses wanted handed on. For any job that reads a file's bytes again run by run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion/base/address_range.h"
#include "conversion/format/records.h"
#include "conversion/io/line_reader.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {

// Where the reading of a run stands: the line of its next record that may hold bytes wanted.
struct RunCursor {
  std::uint64_t offset = 0;   // the file offset of that line
  std::uint64_t address = 0;  // where that record's data starts
  std::uint64_t records = 0;  // the run's records before it
  std::uint64_t line = 0;     // its line number
};

// Takes the data pairs a walk finds at the addresses it wants.
class RunPairSink {
 public:
  virtual ~RunPairSink() = default;
  // `pairs` hex pairs from `hex`: the bytes from `address` on.
  virtual void Pairs(const char* hex, std::uint64_t address, std::size_t pairs) = 0;
};

class RunWalker {
 public:
  RunWalker(const std::string& path, std::size_t buffer_size) : windows_(path, buffer_size) {}

  // Walks the run of `kind` records from `cursor` for the bytes at `wanted`, until its
  // records reach the end of `wanted` or the run's `records` records are read. Each of the
  // run's records met moves `cursor` to it, so that a later walk of the run starts again
  // there. False where the file no longer reaches the cursor.
  bool Start(char kind, RunCursor& cursor, AddressRange wanted, std::uint64_t records, RunPairSink& sink);
  // Reads the next piece of a line; false where the file ends first, which ends the walk.
  bool ReadPiece();

  bool walking() const noexcept { return walking_; }
  // The number of the line being read.
  std::uint64_t line() const noexcept { return line_; }
  // The text read by all walks so far.
  std::uint64_t consumed() const noexcept { return consumed_; }

 private:
  void StartLine();
  void AppendPairs(const char* hex, std::size_t pairs);

  LineWindows windows_;
  LineReader* reader_ = nullptr;
  std::uint64_t next_line_ = 0;  // offset of the line the reader gives next
  std::uint64_t next_line_number_ = 0;
  std::uint64_t line_ = 0;
  std::uint64_t consumed_ = 0;

  // The walk.
  bool walking_ = false;
  char kind_ = '3';
  RunCursor* cursor_ = nullptr;
  AddressRange wanted_;
  std::uint64_t run_records_ = 0;
  RunPairSink* sink_ = nullptr;
  std::uint64_t records_ = 0;  // of the run, read so far

  LineHead head_;
  bool in_run_ = false;  // the line being read is the run's next record
  std::uint64_t next_address_ = 0;
  std::uint64_t line_bytes_ = 0;
  HexPairStream<PairsTo<&RunWalker::AppendPairs>> pairs_{{this}};
};

}  // namespace vexmora
