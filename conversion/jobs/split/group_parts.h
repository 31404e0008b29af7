// The record text of a flash file written as one part file per record group.
#pragma once

#include <string>
#include <vector>

#include "conversion/io/file_io.h"
#include "conversion/jobs/split.h"
#include "conversion/reading/summary.h"
#include "conversion/reading/text_scan.h"

namespace vexmora::split_internal {

struct GroupParts {
  std::vector<SplitPart> parts;         // part 1 first
  std::vector<std::string> list_lines;  // the list's lines after its creator line
  FlashSummary summary;                 // what the reading found
};

// Reads the record text of `flash` to its end and closes it, each group's data into
// base1.bin, base2.bin, ... opened in `outputs`. On a failure the part being written is
// given up, and a bad pair's failure names its line.
GroupParts WriteGroupParts(FlashReading& flash, StagedFiles& outputs, const std::string& base);

}  // namespace vexmora::split_internal
