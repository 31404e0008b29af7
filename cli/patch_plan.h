// The patch command line read into its changes, in the order given: each --at with its
// --bytes or --file, each --part with its --file, each --from, and the --crc with its place.
#pragma once

#include <optional>
#include <vector>

#include "conversion/jobs/patch.h"
#include "options.h"

namespace vexmora::cli {

// Their files and lists are read by the job.
struct PatchPlan {
  std::vector<PatchChange> changes;
  std::optional<PatchCrc> crc;
};

// Throws UsageError for a change given by halves, or options that do not go together.
PatchPlan PatchPlanOf(const Invocation& run);

}  // namespace vexmora::cli
