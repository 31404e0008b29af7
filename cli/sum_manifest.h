// What sum prints, read back: a section per flash file, headed "==> NAME <==", a line that
// names the columns, and a row per part (or one for the range asked for). `sum --check`
// reads it and sums each file again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/digest/algorithms.h"
#include "conversion/jobs/sum.h"

namespace vexmora::cli {

// One row: a part (number 0 the header block), or the range.
struct ManifestRow {
  unsigned part = 0;
  AddressRange span;  // empty where it shows "-"
  std::uint64_t bytes = 0;
  std::vector<DigestValue> values;
  std::uint64_t line = 0;  // in the manifest
};

struct ManifestSection {
  std::string path;
  // None where the sum that wrote the manifest could not read the file: a heading alone.
  std::vector<Algorithm> algorithms;
  std::optional<std::uint8_t> range_fill;  // a range's section, and its fill
  std::vector<ManifestRow> rows;
};

// The section of one file's sums, below its heading (EachFile's, which HeadingName writes).
std::string ManifestText(const SumResult& sum);
// The sections of a manifest; throws FileError naming the manifest's line where it is not one.
std::vector<ManifestSection> ReadManifest(const std::string& manifest_path);

// "header", "part 3" or the range's FIRST-LAST, as check lines name a row.
std::string RowName(const ManifestRow& row, bool range);

}  // namespace vexmora::cli
