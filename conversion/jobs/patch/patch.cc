// The patch job: the reading that decides each line, the copy beside it, and the second
// readings that find the ranges where the records do not ascend or a sink wants their bytes;
// with a CRC, a reading before them all that finds its value.
#include "conversion/jobs/patch.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/digest/algorithms.h"
#include "conversion/io/paths.h"
#include "conversion/jobs/patch/change_plan.h"
#include "conversion/jobs/patch/change_sources.h"
#include "conversion/jobs/patch/changed_image.h"
#include "conversion/jobs/patch/changed_ranges.h"
#include "conversion/jobs/patch/crc_image.h"
#include "conversion/jobs/patch/edited_copy.h"
#include "conversion/jobs/patch/patch_reading.h"
#include "conversion/jobs/patch/record_runs.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {
namespace patch_internal {
namespace {

// A second reading's line buffers: it reads only around what changed.
constexpr std::size_t kSecondReadingBuffer = std::size_t{256} << 10;

// What the first reading of a patch that writes a CRC found: the value, and the text it
// was found in, so that the patch writes it into the same.
struct CrcFound {
  WrittenCrc written;
  std::uint64_t file_size = 0;
  std::uint64_t text_sum = 0;
};

class Patch {
 public:
  // `crc_change`: the change that writes a CRC's value, or kNoChange. `steps`: the readings
  // of the text the progress counts, 1 for one that writes nothing, else 2 (the copy's too).
  Patch(const std::string& path, const std::vector<PatchChange>& changes, const std::vector<Source>& sources,
        std::size_t crc_change, const ProgressSink& progress, const PatchOptions& options, unsigned steps = 2)
      : path_(path), options_(options), sources_(sources),
        flash_(path, no_progress_, options.buffer_size),
        meter_(steps * flash_.input().text_size() + 1, progress),
        window_(std::clamp<std::size_t>(options.buffer_size / 4, 512, std::size_t{256} << 10)),
        plan_(changes, sources_, options.header, path_, crc_change),
        reading_(path_, flash_, plan_, sources_, window_, options.listed_ranges) {}

  // The first reading of a patch that writes a CRC: every change checked, nothing written,
  // and the value found over the image as the changes leave it.
  CrcFound FindCrc(const PatchCrc& crc) {
    meter_.Send(0);
    CrcImage image(crc, sources_, plan_.at(), window_);
    reading_.Read(nullptr, meter_, &image);
    const CrcImage::Value value = image.Finish(path_, std::min(options_.buffer_size, kSecondReadingBuffer));
    CrcFound found;
    found.file_size = flash_.input().size;
    found.text_sum = flash_.scan().byte_sum();
    WrittenCrc& written = found.written;
    written.crc = crc;
    written.place = AddressRange::Sized(crc.address, value.value.size);
    written.value = value.value;
    written.bytes = ValueBytes(crc, value.value);
    written.image_bytes = value.image_bytes;
    meter_.Update(flash_.input().text_size() + 1);
    return found;
  }

  // `crc`: what the first reading found, where the value is one of the changes.
  PatchResult Run(const CrcFound* crc = nullptr) {
    meter_.Send(0);
    if (options_.dry_run) {
      reading_.Read(nullptr, meter_);
      PatchResult result = reading_.Result(options_.header);
      Found(crc, result);
      Ranges(result);
      return result;
    }
    // The copy runs alongside the reading, up to where what stays is known.
    EditedCopy copy(path_, options_.output_path, options_.header);
    reading_.Read(&copy, meter_);
    PatchResult result = reading_.Result(options_.header);
    Found(crc, result);
    copy.Finish();
    copy.CloseInput();
    result.output_path = options_.output_path;
    Ranges(result);
    copy.Commit();
    result.written = true;
    return result;
  }

 private:
  // The value goes into the text it was found in, or into none.
  void Found(const CrcFound* crc, PatchResult& result) const {
    if (crc == nullptr) return;
    if (flash_.input().size != crc->file_size || flash_.scan().byte_sum() != crc->text_sum) ThrowChanged(path_);
    result.crc = crc->written;
  }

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
  const std::vector<Source>& sources_;  // opened before the flash file, as the changes were given first
  const ProgressSink no_progress_;  // the patch's progress is its own, over both steps
  FlashReading flash_;
  ProgressMeter meter_;
  std::size_t window_;  // into each file of changes
  ChangePlan plan_;
  PatchReading reading_;
  std::optional<SecondReading> second_;  // made when first wanted
};

// A patch that writes a CRC: a reading that finds the value over the image as the other
// changes leave it, then the patch with the value as one more --at change. Both readings
// take the same files of changes, as large as they were at the start.
PatchResult PatchWithCrc(const std::string& path, std::vector<PatchChange> changes, const ProgressSink& progress,
                         const PatchOptions& options) {
  const PatchCrc& crc = *options.crc;
  const AddressRange place = AddressRange::Sized(crc.address, InfoOf(crc.algorithm).size);
  if (place.Overlaps(crc.over)) {
    throw FileError("'" + crc.name + "' goes to " + HexDigits(place.first, 8) + "-" + HexDigits(place.last(), 8) +
                        ", in the range it is computed over (" + HexDigits(crc.over.first, 8) + "-" +
                        HexDigits(crc.over.last(), 8) + "): a value cannot be part of what it covers",
                    path);
  }
  // Until the value is known its place takes any bytes of its size, so that the first
  // reading refuses what the patch would.
  const std::size_t crc_change = changes.size();
  PatchChange value;
  value.address = crc.address;
  value.bytes.assign(static_cast<std::size_t>(place.size()), '\0');
  value.name = crc.name;
  changes.push_back(std::move(value));
  std::vector<Source> sources = SourcesOf(changes);
  // The first reading is a third of the progress, up to 33; the patch the rest, from 34.
  const ProgressSink first = [&progress](int percent) {
    if (progress) progress(percent * 33 / 100);
  };
  const ProgressSink rest = [&progress](int percent) {
    if (progress) progress(34 + percent * 66 / 100);
  };
  const CrcFound found = Patch(path, changes, sources, crc_change, first, options, 1).FindCrc(crc);
  changes.back().bytes = found.written.bytes;
  sources.back().given = changes.back().bytes;
  return Patch(path, changes, sources, crc_change, rest, options).Run(&found);
}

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
  if (read_options.crc) return patch_internal::PatchWithCrc(path, std::move(expanded), progress, read_options);
  const std::vector<patch_internal::Source> sources = patch_internal::SourcesOf(expanded);
  return patch_internal::Patch(path, expanded, sources, patch_internal::kNoChange, progress, read_options).Run();
}

}  // namespace vexmora
