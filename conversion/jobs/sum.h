// The sum job: CRCs and digests of a flash file's image, part by part (the bytes each part
// file of a split holds) or over one range of load addresses, gaps filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/base/progress.h"
#include "conversion/digest/algorithms.h"
#include "conversion/io/folder_lock.h"
#include "conversion/reading/summary.h"

namespace vexmora {

// What a manifest holds for each part where no algorithm is asked for.
inline constexpr Algorithm kDefaultSumAlgorithms[] = {Algorithm::kCrc32, Algorithm::kSha256};

struct SumOptions {
  // In the order the values are wanted; empty for kDefaultSumAlgorithms.
  std::vector<Algorithm> algorithms;
  // One value per algorithm over the image's bytes of these addresses in place of one per part.
  std::optional<AddressRange> range;
  std::uint8_t fill = 0xFF;  // a range's bytes where the image has none: erased flash
  // Threads that digest beside the reading; 0 for as many as the cores and algorithms make useful.
  std::size_t workers = 0;
  // Whether each part is read from its own place in the file, all at once, beside the reading
  // that finds the parts (kAuto: for a large file on a machine of a few cores), or each
  // part's bytes digested as that reading comes to them.
  enum class Apart { kAuto, kAlways, kNever };
  Apart parts_apart = Apart::kAuto;
  WaitingSink waiting;
  ReadingOptions reading;
};

// The header block (number 0) or a part, as the split would write it.
struct PartSum {
  unsigned number = 0;
  // From its lowest address to its highest; empty for the header block and a part without data.
  AddressRange span;
  std::uint64_t bytes = 0;
  std::vector<DigestValue> values;  // in the order of SumResult::algorithms
};

struct RangeSum {
  AddressRange range;
  std::uint8_t fill = 0xFF;
  std::uint64_t image_bytes = 0;  // the range's bytes that records write
  std::vector<DigestValue> values;
};

struct SumResult {
  std::vector<Algorithm> algorithms;
  std::vector<PartSum> parts;  // the header block first; empty where a range was asked for
  std::optional<RangeSum> range;
  FlashSummary summary;  // what the reading found, for Warnings
  bool parts_apart = false;  // each part was read from its own place (SumOptions::parts_apart)
};

// Fails with FileError as the split does: a missing or short file, a data pair that is not hex.
SumResult SumFlashFile(const std::string& path, const ProgressSink& progress, const SumOptions& options = {});

}  // namespace vexmora
