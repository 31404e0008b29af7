#include "conversion/jobs/split.h"

#include <optional>
#include <string>
#include <vector>

#include "conversion/base/error.h"
#include "conversion/format/flash_file.h"
#include "conversion/format/list_file.h"
#include "conversion/format/part_names.h"
#include "conversion/io/file_io.h"
#include "conversion/io/folder_lock.h"
#include "conversion/io/paths.h"
#include "conversion/jobs/split/collisions.h"
#include "conversion/jobs/split/group_parts.h"
#include "conversion/reading/inspect.h"
#include "conversion/reading/summary.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {
namespace split_internal {

constexpr const char* kStrictNeedsAFile =
    "--strict reads the flash file twice, and a pipe can be read only once: give it a file";

// Refused before anything is read or written. Part names past 1 need no check of their
// own: base + number + ".bin" is a device name only for a base of COM or LPT and a
// number of 1 to 9 (part 1 here), or for a base with a dot, whose list shares the stem.
void RefuseDeviceNames(const std::string& base) {
  CheckWindowsName(base + ".lst");
  CheckWindowsName(PartFileName(base, kHeaderPartNumber));
  CheckWindowsName(PartFileName(base, kFirstGroupPartNumber));
}

// One split from its checks to its outputs put in place, the flash file open throughout.
class SplitJob {
 public:
  SplitJob(const std::string& flash_path, std::string folder, std::string base, const ProgressSink& progress,
           const SplitOptions& options)
      : flash_path_(flash_path),
        options_(options),
        folder_(std::move(folder)),
        base_(std::move(base)),
        flash_(flash_path, progress) {
    result_.list_path = base_ + ".lst";
  }

  SplitResult Run(const MessageSink& message) {
    // One job per folder: the check for other lists and every write happen under its lock.
    lock_.emplace(folder_, options_.waiting);
    if (options_.strict) Inspect(kStrictNeedsAFile);
    RefuseCollisions();
    if (options_.strict && !Warnings(result_.summary).empty()) {
      result_.written = false;
      return std::move(result_);
    }
    RefuseLinks();
    MakeFolder();
    // Every output is written beside its place and put there only once the whole split
    // has succeeded: a split that fails leaves the folder as it was, and the list always
    // names the parts it was written with.
    StagedFiles outputs(folder_);
    WriteOutputs(outputs);
    if (message) message(kCompleted);
    flash_.meter().Send(0);
    return std::move(result_);
  }

 private:
  // The checks read the flash file before the split does; a pipe gives its text once.
  void Inspect(const std::string& pipe_message) {
    if (inspected_) return;
    if (flash_.input().file.Position() != kHeaderSize) throw FileError(pipe_message, flash_path_);
    result_.summary = InspectFlashFile(flash_path_, nullptr);
    inspected_ = true;
  }

  // No part file of another split is overwritten; part files 0 and 1 are always written,
  // a higher one only when the flash file has that many parts.
  void RefuseCollisions() {
    const std::optional<Collision> collision = FirstCollision(folder_, base_);
    if (!collision) return;
    const std::string file = "'" + collision->file + "' ";
    if (collision->part > 1) {
      Inspect(file + "may be a part of " + collision->list + ": a pipe cannot be read twice to count the parts");
    }
    if (collision->part <= 1 || collision->part <= result_.summary.parts.size()) {
      throw FileError(file + "is a part of " + collision->list);
    }
  }

  std::string ListName() const { return result_.list_path.substr(NameStart(result_.list_path)); }

  // A link of another user in place of the folder, the list or a part file there
  // already is refused before any output is touched.
  void RefuseLinks() const {
    const std::string ours = base_.substr(NameStart(base_));
    const std::string list_name = ListName();
    CheckLinksIn(folder_, [&](std::string_view name) { return name == list_name || IsWrittenPartFile(name, ours); });
  }

  // The folder beside the flash file is made as ever, whatever comes of it; a folder
  // asked for is made with every level it lacks, or the reason why not is the failure.
  void MakeFolder() {
    if (options_.output_folder.empty()) {
      CreateFolder(folder_);
    } else {
      CreateFolders(folder_);
    }
    if (!lock_->held()) {
      // A folder made just now: another job may have made it too, and written into it since.
      lock_.emplace(folder_, options_.waiting);
      RefuseCollisions();
    }
  }

  void WriteOutputs(StagedFiles& outputs) {
    WriteHeaderPart(outputs);
    GroupParts groups = WriteGroupParts(flash_, outputs, base_);
    for (SplitPart& part : groups.parts) result_.parts.push_back(std::move(part));
    result_.summary = std::move(groups.summary);
    WriteList(outputs, groups.list_lines);
    outputs.Commit();
  }

  void WriteList(StagedFiles& outputs, const std::vector<std::string>& lines) const {
    BufferedWriter list;
    outputs.Open(list, ListName());
    WriteListLines(list, lines);
    list.Close();
  }

  void WriteHeaderPart(StagedFiles& outputs) {
    BufferedWriter part0(kHeaderSize);
    const std::string path = PartFileName(base_, kHeaderPartNumber);
    outputs.Open(part0, path.substr(NameStart(path)));
    part0.Append(flash_.input().header.get(), kHeaderSize);
    part0.Close();
    result_.parts.push_back({path, std::string(), kHeaderSize});
  }

  const std::string& flash_path_;
  const SplitOptions& options_;
  const std::string folder_;
  const std::string base_;
  FlashReading flash_;
  SplitResult result_;
  bool inspected_ = false;
  std::optional<FolderLock> lock_;
};

}  // namespace split_internal

SplitResult ExtractBinFiles(const std::string& path, const ProgressSink& progress, const MessageSink& message,
                            const SplitOptions& options) {
  const std::string folder =
      options.output_folder.empty() ? FolderBeside(path, kSplitFolder) : options.output_folder;
  const std::string base = PartsBaseIn(folder, path, ".shx");
  split_internal::RefuseDeviceNames(base);
  // The flash file is checked before any output is touched.
  split_internal::SplitJob job(path, folder, base, progress, options);
  return job.Run(message);
}

}  // namespace vexmora
