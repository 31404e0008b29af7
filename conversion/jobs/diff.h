// What changed between two flash files as a programmer would leave the flash: the header
// block, and what lands at each load address, by the parts whose addresses meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/progress.h"
#include "conversion/format/flash_file.h"
#include "conversion/reading/summary.h"

namespace vexmora {

// Differing bytes with fewer equal bytes than this between them fall in one range: bytes
// that both files write, in the same parts, with no address between them unwritten.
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

// Load addresses `first` to `last` (both included): written by both files with
// `differing_bytes` of them differing, or written by one file alone.
struct DiffRange {
  enum class Kind { kDiffer, kOnlyA, kOnlyB };
  Kind kind = Kind::kDiffer;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t differing_bytes = 0;  // for an only-in range, every byte of it
  bool operator==(const DiffRange&) const = default;
};

// A record group of one file (the split's part of that number) and where its data lands.
struct DiffPart {
  unsigned number = 0;
  std::string address;         // the list's address text; empty without S3 records
  std::uint64_t first = 0;     // its first data record's address (any kind)
  std::uint64_t low = 0;       // lowest and past-highest address it writes
  std::uint64_t end = 0;
  std::uint64_t bytes = 0;     // bytes of the image that are its own (no later record's)
  bool operator==(const DiffPart&) const = default;
};

// Parts of A and of B that write addresses in common, compared as one: one of each in
// the usual case, none of one file for a part only in the other.
struct PartDiff {
  std::vector<DiffPart> a;
  std::vector<DiffPart> b;
  // One part of each, whose data begins at different addresses.
  bool address_differs = false;
  std::vector<DiffRange> ranges;  // by address, the first ones up to the number asked for
  std::uint64_t range_count = 0;
  std::uint64_t differing_bytes = 0;
  std::uint64_t added_bytes = 0;    // written by B alone
  std::uint64_t removed_bytes = 0;  // written by A alone
  bool same() const noexcept {
    return !a.empty() && !b.empty() && !address_differs && range_count == 0;
  }
};

// What one file is beside its image.
struct DiffFile {
  std::string path;
  std::uint64_t size = 0;
  unsigned parts = 0;
  std::uint64_t other_lines = 0;  // neither group start nor data record, empty lines included
  ClosingRecord closing;          // `sum` is that of every byte of the file before it
  std::vector<std::string> warnings;  // the split's, as info gives them
  // The addresses that open its groups (where each one's data begins), in file order.
  std::vector<std::uint64_t> group_starts;
};

// How two files that hold the same image are written differently.
struct LayoutDiff {
  bool record_kinds = false;  // S1, S2 or S3
  bool record_sizes = false;  // the data cut into other records
  bool record_order = false;
  bool group_order = false;   // the same groups in another order
  bool empty_groups = false;  // another number of groups without data
  bool other_lines = false;
  bool line_ends = false;
  bool letter_case = false;
  // The text differs in none of the ways above: in fields the image does not take (count,
  // checksum, other lines' fields) or where line ends fall.
  bool line_text = false;
  // What differs, in words, in the order above.
  std::vector<std::string> Names() const;
};

struct DiffSummary {
  DiffFile a;
  DiffFile b;
  bool header_same = true;
  std::uint64_t header_differing_bytes = 0;
  unsigned parts_differ = 0;  // pairs and parts in one file only that are not the same
  std::uint64_t differing_bytes = 0;
  std::uint64_t ranges = 0;
  std::uint64_t added_bytes = 0;
  std::uint64_t removed_bytes = 0;
  // Some address opens a group in one file and none in the other.
  bool group_starts_differ = false;
  LayoutDiff layout;
  // Both files hold the same bytes as far as the line rules read them.
  bool identical = false;
  // Reading ended at the first difference (DiffOptions::stop_at_first_difference).
  bool stopped_early = false;
  // Each file read once, side by side; false where a file's records do not ascend and
  // its runs were read again in address order.
  bool one_pass = true;
  // The same header and image, with the same addresses opening the groups.
  bool same() const noexcept {
    return header_same && differing_bytes == 0 && added_bytes == 0 && removed_bytes == 0 &&
           !group_starts_differ && !stopped_early;
  }
};

// Receives the findings once both files are read: the header, then the pairs of parts by
// the lowest address they write.
class DiffSink {
 public:
  virtual ~DiffSink() = default;
  virtual void Header(const HeaderDiff& header) = 0;
  virtual void Part(const PartDiff& part) = 0;
};

struct DiffOptions {
  std::size_t listed_ranges = kListedRanges;  // ranges kept in full per pair
  std::size_t listed_header_bytes = kListedHeaderBytes;
  // For an answer only (same or not): read no further than the first difference.
  bool stop_at_first_difference = false;
  // Each line reader's buffer; longer lines are read in pieces of this size.
  std::size_t buffer_size = std::size_t{1} << 20;
};

// Reads both files side by side, once where the records of both ascend, in memory that
// grows with their runs of addresses, not their data; fails with FileError as the split
// job does (a missing or short file, a data pair that is not hex), the path set to the
// file concerned.
DiffSummary DiffFlashFiles(const std::string& path_a, const std::string& path_b, DiffSink& sink,
                           const ProgressSink& progress, const DiffOptions& options = {});

}  // namespace vexmora
