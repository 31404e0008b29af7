// What changed between two flash files, part by part and address by address, read
// side by side in one pass by the split job's rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flash_file.h"
#include "progress.h"

namespace vexmora {

// Differing bytes with fewer equal bytes than this between them fall in one range.
inline constexpr std::uint64_t kRangeMergeGap = 16;
inline constexpr std::size_t kListedRanges = 20;
inline constexpr std::size_t kListedHeaderBytes = 8;

struct HeaderByte {
  std::uint32_t offset = 0;
  std::uint8_t a = 0;
  std::uint8_t b = 0;
};

struct HeaderDiff {
  std::uint64_t differing_bytes = 0;
  std::vector<HeaderByte> first;  // the first ones, up to the number asked for
  bool same() const noexcept { return differing_bytes == 0; }
};

// A part of one file, as the split job writes it.
struct DiffPart {
  bool present = false;
  std::string address;  // the list's address text; empty without data records
  bool placed = false;  // the address is a number the assemble can place the part at
  std::uint32_t address_value = 0;
  std::uint64_t bytes = 0;
};

// Bytes `first` to `last` of a part (offsets from its first address, both included)
// hold `differing_bytes` bytes that differ.
struct DiffRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t differing_bytes = 0;
};

// One pair of parts with the same number. Bytes are compared offset by offset over
// the common length; the rest of the longer part is added (B) or removed (A).
struct PartDiff {
  unsigned number = 0;
  DiffPart a;
  DiffPart b;
  bool address_differs = false;   // both have data and would be placed apart
  std::vector<DiffRange> ranges;  // the first ones, up to the number asked for
  std::uint64_t range_count = 0;
  std::uint64_t differing_bytes = 0;
  std::uint64_t added_bytes = 0;    // B's bytes past A's end, or all of a part only in B
  std::uint64_t removed_bytes = 0;  // A's bytes past B's end, or all of a part only in A
  // Offset of the first added or removed byte.
  std::uint64_t common_bytes() const noexcept {
    return a.present && b.present ? (a.bytes < b.bytes ? a.bytes : b.bytes) : 0;
  }
  bool same() const noexcept {
    return a.present && b.present && !address_differs && range_count == 0 && added_bytes == 0 &&
           removed_bytes == 0;
  }
};

// What one file holds beside its parts; the place for further findings about a file.
struct DiffFile {
  std::string path;
  std::uint64_t size = 0;
  unsigned parts = 0;
  std::uint64_t other_lines = 0;  // neither group start nor data record, empty lines included
  ClosingRecord closing;          // `sum` is that of every byte of the file before it
};

struct DiffSummary {
  DiffFile a;
  DiffFile b;
  bool header_same = true;
  std::uint64_t header_differing_bytes = 0;
  unsigned parts_differ = 0;
  std::uint64_t differing_bytes = 0;
  std::uint64_t ranges = 0;
  std::uint64_t added_bytes = 0;
  std::uint64_t removed_bytes = 0;
  // Both files hold the same bytes as far as the line rules read them: no other
  // line, line end or record layout differs either.
  bool identical = false;
  // Reading ended at the first difference (DiffOptions::stop_at_first_difference):
  // the counts are those found until then.
  bool stopped_early = false;
  // The same header, parts and addresses; other lines and line ends may differ.
  bool same() const noexcept { return header_same && parts_differ == 0; }
};

// Receives the findings as they are made: the header first, then each pair of parts
// in number order once both are read to their end.
class DiffSink {
 public:
  virtual ~DiffSink() = default;
  virtual void Header(const HeaderDiff& header) = 0;
  virtual void Part(const PartDiff& part) = 0;
};

struct DiffOptions {
  std::size_t listed_ranges = kListedRanges;  // ranges kept in full per part
  std::size_t listed_header_bytes = kListedHeaderBytes;
  // For an answer only (same or not): read no further than the first difference.
  bool stop_at_first_difference = false;
  // Each line reader's buffer; longer lines are read in pieces of this size.
  std::size_t buffer_size = std::size_t{1} << 20;
};

// Reads both files once, side by side, in bounded memory; fails with FileError as the
// split job does (a missing or short file, a data pair that is not hex), the path set
// to the file concerned.
DiffSummary DiffFlashFiles(const std::string& path_a, const std::string& path_b, DiffSink& sink,
                           const ProgressSink& progress, const DiffOptions& options = {});

}  // namespace vexmora
