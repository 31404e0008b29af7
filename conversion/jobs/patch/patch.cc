// The patch job: the reading that decides each line, the copy beside it, and the second
// readings that find the ranges where the records do not ascend or a sink wants their bytes.
#include "conversion/jobs/patch.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "conversion/io/paths.h"
#include "conversion/jobs/patch/change_plan.h"
#include "conversion/jobs/patch/change_sources.h"
#include "conversion/jobs/patch/changed_image.h"
#include "conversion/jobs/patch/changed_ranges.h"
#include "conversion/jobs/patch/edited_copy.h"
#include "conversion/jobs/patch/patch_reading.h"
#include "conversion/jobs/patch/record_runs.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {
namespace patch_internal {
namespace {

// A second reading's line buffers: it reads only around what changed.
constexpr std::size_t kSecondReadingBuffer = std::size_t{256} << 10;

class Patch {
 public:
  Patch(const std::string& path, const std::vector<PatchChange>& changes, const ProgressSink& progress,
        const PatchOptions& options)
      : path_(path), options_(options), sources_(SourcesOf(changes)),
        flash_(path, no_progress_, options.buffer_size),
        meter_(2 * flash_.input().text_size() + 1, progress),
        window_(std::clamp<std::size_t>(options.buffer_size / 4, 512, std::size_t{256} << 10)),
        plan_(changes, sources_, options.header, path_),
        reading_(path_, flash_, plan_, sources_, window_, options.listed_ranges) {}

  PatchResult Run() {
    meter_.Send(0);
    if (options_.dry_run) {
      reading_.Read(nullptr, meter_);
      PatchResult result = reading_.Result(options_.header);
      Ranges(result);
      return result;
    }
    // The copy runs alongside the reading, up to where what stays is known.
    EditedCopy copy(path_, options_.output_path, options_.header);
    reading_.Read(&copy, meter_);
    PatchResult result = reading_.Result(options_.header);
    copy.Finish();
    copy.CloseInput();
    result.output_path = options_.output_path;
    Ranges(result);
    copy.Commit();
    result.written = true;
    return result;
  }

 private:
  // What the flash holds before and after where a record changed, at each address the last
  // record's bytes that writes it: counted, then every range to the sink.
  void Ranges(PatchResult& result) {
    if (reading_.ascends()) {
      // Each address written once: the changes came by address as they were made.
      reading_.tally().Into(result);
    } else {
      CountRanges(Second(), options_.listed_ranges, result);
    }
    meter_.Update(2 * flash_.input().text_size() + 1);
    PatchSink* sink = options_.sink;
    if (sink == nullptr) return;
    sink->Begin(result);
    if (result.range_count > 0) ListRanges(Second(), result, *sink);
  }

  const SecondReading& Second() {
    if (!second_) {
      SecondReading& second = second_.emplace();
      second.path = path_;
      second.buffer_size = std::min(options_.buffer_size, kSecondReadingBuffer);
      second.window = window_;
      second.sources = &sources_;
      second.at = &plan_.at();
      second.runs = reading_.TakeRuns();
      second.segments = FindSegments(second.runs);
    }
    return *second_;
  }

  std::string path_;
  const PatchOptions& options_;
  std::vector<Source> sources_;     // opened before the flash file, as the changes were given first
  const ProgressSink no_progress_;  // the patch's progress is its own, over both steps
  FlashReading flash_;
  ProgressMeter meter_;
  std::size_t window_;  // into each file of changes
  ChangePlan plan_;
  PatchReading reading_;
  std::optional<SecondReading> second_;  // made when first wanted
};

}  // namespace
}  // namespace patch_internal

std::vector<std::string> Warnings(const PatchResult& result) {
  std::vector<std::string> warnings;
  if (result.closing.present && !result.closing.matches() && (result.records > 0 || result.header_bytes > 0)) {
    warnings.push_back("the closing checksum record did not match the 16-bit sum before the patch either"
                       " (it holds " + (result.closing.sum_readable ? HexDigits(result.closing.recorded_sum, 4) : std::string("no hex sum")) +
                       ", the sum was " + HexDigits(result.closing.sum, 4) + "): it is left as it was");
  }
  return warnings;
}

PatchResult PatchFlashFile(const std::string& path, const std::vector<PatchChange>& changes,
                           const ProgressSink& progress, const PatchOptions& options) {
  // Every file is opened under the locks: an in-place patch reads the file only once no
  // other job writes it, and a list's parts only once no split replaces them.
  std::vector<FolderClaim> claims;
  for (const PatchChange& change : changes) {
    if (change.kind == PatchChange::Kind::kList) {
      claims.push_back({FolderOf(change.list), FolderUse::kRead});
    }
  }
  if (!options.dry_run && !IsStandardOutput(options.output_path)) {
    claims.push_back({FolderOf(options.output_path), FolderUse::kWrite});
  }
  const FolderLocks locks(claims, options.waiting);
  std::vector<PatchChange> expanded;
  PatchOptions read_options = options;
  for (const PatchChange& change : changes) {
    if (change.kind != PatchChange::Kind::kList) {
      expanded.push_back(change);
      continue;
    }
    ListChanges listed = ChangesFromList(change.list);
    read_options.header = std::move(listed.header);
    for (PatchChange& part : listed.parts) expanded.push_back(std::move(part));
  }
  return patch_internal::Patch(path, expanded, progress, read_options).Run();
}

}  // namespace vexmora
