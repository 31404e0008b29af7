#include "conversion/jobs/patch/record_runs.h"


#include "conversion/base/last_writers.h"

namespace vexmora::patch_internal {

void RunLog::EndRun() {
  if (!in_run_) return;
  in_run_ = false;
  if (!run_.changed.empty()) {
    changed_hull_ = changed_hull_.empty() ? run_.changed : changed_hull_.Hull(run_.changed);
  } else if (!run_.addresses.Overlaps(changed_hull_)) {
    return;
  }
  runs_.push_back(run_);
}

std::vector<Segment> FindSegments(const std::vector<RecordRun>& runs) {
  LastWriters image;
  for (std::size_t run = 0; run < runs.size(); ++run) image.Write(runs[run].addresses, run);
  std::vector<Segment> segments;
  for (const auto& [first, stretch] : image.stretches()) {
    const AddressRange bytes = AddressRange{first, stretch.end}.Intersection(runs[stretch.run].changed);
    if (!bytes.empty()) segments.push_back({bytes, stretch.run});
  }
  return segments;
}

}  // namespace vexmora::patch_internal
