// The split job: a flash file into a header part, one raw part per record group and a list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/progress.h"
#include "conversion/io/folder_lock.h"
#include "conversion/reading/summary.h"

namespace vexmora {

inline constexpr const char* kSplitFolder = "Extracted Bin";

struct SplitPart {
  std::string path;
  std::string address;  // the list's address text; empty for the header part and parts without data
  std::uint64_t size = 0;
};

struct SplitResult {
  std::vector<SplitPart> parts;  // part 0 (the header) first
  std::string list_path;
  // What the split read, with what it left out or cannot place (see Warnings).
  FlashSummary summary;
  // False when `strict` stopped the split before any output was touched.
  bool written = true;
};

struct SplitOptions {
  // Folder for the outputs in place of "Extracted Bin" beside the flash file, made with
  // every level it lacks.
  std::string output_folder;
  // Stops before any output is touched when the flash file has a finding.
  bool strict = false;
  // Told when another job writes into the output folder and this one waits for it.
  WaitingSink waiting;
};

// Writes base0.bin, base1.bin, ... and base.lst; fails with FileError, also, with nothing
// written, when another list in the folder names a part file it would write.
SplitResult ExtractBinFiles(const std::string& path, const ProgressSink& progress,
                            const MessageSink& message, const SplitOptions& options = {});

}  // namespace vexmora
