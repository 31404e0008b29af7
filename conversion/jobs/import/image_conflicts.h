// Two inputs, or two records of one, may write one address only with the same byte.
#pragma once

#include <cstddef>
#include <vector>

#include "conversion/jobs/import.h"
#include "conversion/jobs/import/image_runs.h"

namespace vexmora::import_internal {

// Reads again where runs overlap; fails with FileError at the first address two of them
// write with other bytes, naming the record of each. `order`: the runs by first address.
void CheckConflicts(const std::vector<ImageRun>& runs, const std::vector<std::size_t>& order,
                    const std::vector<ImportInput>& inputs, std::size_t buffer_size);

}  // namespace vexmora::import_internal
