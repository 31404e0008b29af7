// The assemble job: a list file and its parts back into a flash file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "progress.h"

namespace vexmora {

struct AssembleOptions {
  // Flash file to write in place of the list's base name + ".shx".
  std::string output_path;
};

struct AssembleResult {
  bool written = false;  // false when the list was rejected ("Wrong file!")
  std::string output_path;
};

// One to eight significant hex digits of either case, leading zeros free;
// otherwise fails with "'$TEXT' is not a valid integer value".
std::uint32_t ParseListedAddress(std::string_view text);

// Fails with FileError; a rejected list is reported through `message` only.
AssembleResult CreateShxFile(const std::string& path, const ProgressSink& progress,
                             const MessageSink& message, const AssembleOptions& options = {});

}  // namespace vexmora
