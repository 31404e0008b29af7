// The import job: a first reading gathers each input's runs, overlaps are read again and
// checked, and the flash file is written group by group, its bytes read again by address.
#include "conversion/jobs/import.h"

#include <algorithm>
#include <memory>

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/format/flash_file.h"
#include "conversion/format/list_file.h"
#include "conversion/io/file_io.h"
#include "conversion/io/paths.h"
#include "conversion/jobs/import/direct_image.h"
#include "conversion/jobs/import/groups_out.h"
#include "conversion/jobs/import/image_conflicts.h"
#include "conversion/jobs/import/image_groups.h"
#include "conversion/jobs/import/image_runs.h"
#include "conversion/jobs/import/run_reading.h"
#include "conversion/reading/flash_input.h"
#include "conversion/reading/inspect.h"

namespace vexmora {
namespace import_internal {

std::vector<FolderClaim> FoldersUsed(const std::vector<ImportInput>& inputs, const ImportOptions& options) {
  std::vector<FolderClaim> claims;
  for (const ImportInput& input : inputs) claims.push_back({FolderOf(input.path), FolderUse::kRead});
  for (const std::string* path : {&options.header_path, &options.like_path}) {
    if (!path->empty()) claims.push_back({FolderOf(*path), FolderUse::kRead});
  }
  if (!IsStandardOutput(options.output_path)) claims.push_back({FolderOf(options.output_path), FolderUse::kWrite});
  return claims;
}

// What the output takes from --header or --like: the header block, the group starts.
struct Pattern {
  std::unique_ptr<char[]> header;
  std::vector<std::uint64_t> group_starts;  // in the like file's order
};

Pattern PatternOf(const ImportOptions& options) {
  Pattern pattern;
  if (!options.like_path.empty()) {
    pattern.header = FlashInput(options.like_path).header;
    const FlashSummary like = InspectFlashFile(options.like_path, nullptr);
    for (const PartSummary& part : like.parts) {
      if (!part.runs.empty()) pattern.group_starts.push_back(LowestAddress(part));
    }
    return pattern;
  }
  InputFile header(options.header_path);
  const std::uint64_t size = header.Size();
  if (size != kHeaderSize) {
    throw FileError("is " + Counted(size, "byte", "bytes") + ", not a header block of " + std::string(kHeaderSizeText),
                    options.header_path);
  }
  pattern.header = ReadHeaderBlock(header);
  return pattern;
}

class Import {
 public:
  Import(const std::vector<ImportInput>& inputs, const ProgressSink& progress, const ImportOptions& options)
      : inputs_(inputs),
        options_(options),
        progress_(progress),
        first_half_([&progress](int percent) {
          if (progress) progress(percent / 2);
        }),
        second_half_([&progress](int percent) {
          if (progress) progress(50 + percent / 2);
        }) {}

  ImportResult Run() {
    CheckWindowsName(options_.output_path);
    const Pattern pattern = PatternOf(options_);
    std::vector<std::uint64_t> starts(options_.group_starts.begin(), options_.group_starts.end());
    std::uint64_t input_bytes = 0;
    for (const ImportInput& input : inputs_) input_bytes += FileSize(input.path);
    ProgressMeter reading(input_bytes, first_half_);
    reading.Send(0);
    // Written as it is read while the records ascend and the groups come in address order.
    std::unique_ptr<DirectImage> direct;
    if (std::is_sorted(pattern.group_starts.begin(), pattern.group_starts.end())) {
      std::vector<std::uint64_t> cuts = starts;
      cuts.insert(cuts.end(), pattern.group_starts.begin(), pattern.group_starts.end());
      std::sort(cuts.begin(), cuts.end());
      direct = std::make_unique<DirectImage>(options_.output_path, pattern.header.get(), std::move(cuts));
    }
    index_ = IndexImages(inputs_, options_.buffer_size, reading, direct.get());
    result_.records = index_.records;
    result_.runs = index_.runs.size();
    result_.output_path = options_.output_path;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      // 0 is what a termination record carries where there is no entry address.
      if (index_.entries[i].value_or(0) != 0) result_.dropped_entries.push_back({inputs_[i].path, *index_.entries[i]});
    }
    if (index_.records == 0) throw FileError("holds no data byte: there is nothing to import", inputs_.front().path);
    if (direct && direct->writing()) {
      result_.groups = direct->Finish();
    } else {
      direct.reset();
      const std::vector<std::size_t> order = ByAddress(index_.runs);
      CheckConflicts(index_.runs, order, inputs_, options_.buffer_size);
      segments_ = SegmentsOf(index_.runs, order);
      result_.groups = GroupsOf(segments_, std::move(starts), pattern.group_starts);
      Write(pattern.header.get());
    }
    for (const AddressRange& group : result_.groups) result_.bytes += group.size();
    if (progress_) progress_(100);
    return std::move(result_);
  }

 private:
  // The second reading: group by group, the bytes of each read again by address.
  void Write(const char* header) {
    std::uint64_t bytes = 0;
    for (const AddressRange& group : result_.groups) bytes += group.size();
    // Written aside and put in place once whole, as the assemble writes.
    TempFile output(options_.output_path);
    ProgressMeter meter(bytes, second_half_);
    meter.Send(0);
    GroupsOut out(output.writer(), header, &meter);
    RunReading reading(inputs_, options_.buffer_size);
    for (const AddressRange& group : result_.groups) {
      out.Start(group.first);
      auto segment = std::upper_bound(segments_.begin(), segments_.end(), group.first,
                                      [](std::uint64_t a, const ImageSegment& s) { return a < s.range.end; });
      for (; segment != segments_.end() && segment->range.first < group.end; ++segment) {
        reading.Read(index_.runs[segment->run], segment->range.Intersection(group),
                     [&out](const RunPiece& piece) { out.Add(piece.data, piece.size); });
      }
    }
    out.Finish();
    output.Commit();
  }

  const std::vector<ImportInput>& inputs_;
  const ImportOptions& options_;
  const ProgressSink& progress_;
  const ProgressSink first_half_;
  const ProgressSink second_half_;
  ImageIndex index_;
  std::vector<ImageSegment> segments_;
  ImportResult result_;
};

}  // namespace import_internal

std::string DroppedEntryText(const DroppedEntry& entry) {
  return "names the entry address " + HexDigits(entry.address, 8) +
         ", which a flash file does not carry: the output has none";
}

std::vector<std::string> Warnings(const ImportResult& result) {
  std::vector<std::string> warnings;
  for (const DroppedEntry& entry : result.dropped_entries) {
    warnings.push_back(Quoted(entry.path) + " " + DroppedEntryText(entry));
  }
  return warnings;
}

ImportResult ImportImages(const std::vector<ImportInput>& inputs, const ProgressSink& progress,
                          const ImportOptions& options) {
  if (inputs.empty()) throw std::invalid_argument("no image to import");
  if (options.header_path.empty() == options.like_path.empty()) {
    throw std::invalid_argument("an import takes a header block or a flash file like it, one of them");
  }
  const FolderLocks locks(import_internal::FoldersUsed(inputs, options), options.waiting);
  return import_internal::Import(inputs, progress, options).Run();
}

}  // namespace vexmora
