// The patch job: bytes of a flash file changed where its records hold them, every other
// byte of the file kept as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/base/progress.h"
#include "conversion/digest/algorithms.h"
#include "conversion/format/flash_file.h"
#include "conversion/io/folder_lock.h"

namespace vexmora {

// New bytes: from a load address, or a part's data bytes as the split writes them; or a
// split's list, read under the job's locks: its header part and every part it names.
struct PatchChange {
  enum class Kind { kAt, kPart, kList };
  Kind kind = Kind::kAt;
  std::uint64_t address = 0;  // kAt
  unsigned part = 0;          // kPart
  std::string bytes;
  std::string name;  // how it was given, for messages: "--at 00100010", "--part 2"
  std::string list = {};  // kList: the list's path
  // In place of `bytes`: the file that holds them, read as the patch reaches them, so that
  // a change of any size takes the memory of a small one.
  std::string file = {};
};

// A CRC, byte sum or digest of the patched image written into it, where firmware looks for
// the value it checks itself against.
struct PatchCrc {
  Algorithm algorithm = Algorithm::kCrc32;
  std::uint64_t address = 0;  // where the value goes: bytes records hold, outside `over`
  AddressRange over;          // the load addresses it is computed over
  std::uint8_t fill = 0xFF;   // what the addresses of `over` that no record writes count as
  // A CRC or sum written most significant byte first; else least first. A digest is
  // written in its own order either way.
  bool big_endian = false;
  std::string name;  // how it was given, for messages: "--crc CRC-32 --at FFFC"
};

// The value a patch wrote, and over what.
struct WrittenCrc {
  PatchCrc crc;
  AddressRange place;        // where it went
  DigestValue value;         // most significant byte first (a digest in its own order)
  std::string bytes;         // as written at `place`
  std::uint64_t image_bytes = 0;  // of `over`, the addresses records write; the rest is fill
};

struct PatchResult {
  bool written = false;
  std::string output_path;
  std::uint64_t records = 0;         // data records rewritten
  std::uint64_t bytes = 0;           // bytes of the image that changed, each address once
  std::uint64_t range_count = 0;     // the ranges of following addresses they make
  std::vector<AddressRange> ranges;  // by address, the first ones up to the number asked for
  std::uint64_t header_bytes = 0;    // bytes of the header block that changed
  ClosingRecord closing;             // as it was
  bool closing_rewritten = false;    // for the new text; only where it matched before
  std::uint16_t closing_sum = 0;     // the sum it holds now
  std::optional<WrittenCrc> crc;     // where one was asked for
};

// Receives every range the patch changed, by address, with its bytes before and after,
// as a second reading of the file finds them; nothing is held whole, so a sink may be
// given ranges of any size. The calls come once the patch is known to succeed, before
// PatchFlashFile returns and before its output is put in place: Begin, then for each
// range Range, every piece of its bytes before, every piece of its bytes after.
class PatchSink {
 public:
  virtual ~PatchSink() = default;
  // The result as PatchFlashFile returns it, but for `written`.
  virtual void Begin(const PatchResult& result) = 0;
  virtual void Range(const AddressRange& range) = 0;
  virtual void Before(std::string_view bytes) = 0;
  virtual void After(std::string_view bytes) = 0;
};

// Load addresses `first` on whose bytes the patch changed, from `before` to `after`.
struct PatchedRange {
  std::uint64_t first = 0;
  std::string before;
  std::string after;
  std::uint64_t last() const noexcept { return first + after.size() - 1; }
  bool operator==(const PatchedRange&) const = default;
};

// Keeps every range whole: for a patch known to be small.
class PatchedRanges : public PatchSink {
 public:
  std::vector<PatchedRange> ranges;
  void Begin(const PatchResult&) override {}
  void Range(const AddressRange& range) override { ranges.push_back({range.first, {}, {}}); }
  void Before(std::string_view bytes) override { ranges.back().before.append(bytes); }
  void After(std::string_view bytes) override { ranges.back().after.append(bytes); }
};

struct PatchOptions {
  // Where the patched file goes; nothing is written with `dry_run`.
  std::string output_path;
  bool dry_run = false;
  // The 8,172 bytes to write in place of the header block.
  std::optional<std::string> header;
  // Told when another job holds a folder this one reads as a set or writes, and this one
  // waits for it.
  WaitingSink waiting;
  // The line reader's buffer; longer lines are read in pieces of this size.
  std::size_t buffer_size = std::size_t{1} << 20;
  // Ranges kept in the result (PatchResult::ranges).
  std::size_t listed_ranges = 8;
  // Given every range with its bytes, where it is set.
  PatchSink* sink = nullptr;
  // Computed over the image once every change is made, and written as one more change.
  std::optional<PatchCrc> crc;
};

// One line where the closing checksum record was left as it was although the sum changed.
std::vector<std::string> Warnings(const PatchResult& result);

// A split's list and its files as changes: part 0 as the header (exactly 8,172 bytes) and
// every listed part as a kPart change of its file. Fails with FileError, "Wrong file!" included. Takes
// no lock: PatchFlashFile reads a kList change under the lock of the list's folder.
struct ListChanges {
  std::string header;
  std::vector<PatchChange> parts;
};
ListChanges ChangesFromList(const std::string& list_path);

// The bytes of a file, for a change; fails with FileError.
std::string ReadChangeFile(const std::string& path);

// Holds the lock of every list's folder (shared) and of the output's (alone) before it opens
// any file. Rewrites the data fields (and record checksums) of exactly the records that hold a
// changed byte, and the closing checksum record where it matched; writes the result as
// the assemble writes its output. Refuses, with FileError naming the file and writing
// nothing, a change to an address no data record holds, two changes of one address, a
// part file of another length than its part, a file of changes that changes while it is
// read, and a record it would have to rewrite that verify does not find sound (the line
// and its fault named as verify names them). Takes memory that grows with the runs of
// addresses the file's records go back over, never with the bytes that change.
// With a CRC it reads the file once more first, writing nothing: the patched image over the
// CRC's range, the later record's bytes where two write one address, read again by address
// only where the range's records do not come in address order. A CRC's place must lie
// outside its range and be held by records, and no other change may write it.
PatchResult PatchFlashFile(const std::string& path, const std::vector<PatchChange>& changes,
                           const ProgressSink& progress, const PatchOptions& options);

}  // namespace vexmora
