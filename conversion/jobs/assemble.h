// The assemble job: a list file and its parts back into a flash file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/base/progress.h"
#include "conversion/io/folder_lock.h"
#include "conversion/reading/overlaps.h"

namespace vexmora {

struct AssembleOptions {
  // Flash file to write in place of the list's base name + ".shx".
  std::string output_path;
  // Stops before the output is touched when there is a warning (see Warnings).
  bool strict = false;
  // Told when another job writes into the output's folder and this one waits for it.
  WaitingSink waiting;
};

// A part whose records would run past FFFFFFFF, their addresses wrapping to 00000000.
struct AddressWrap {
  std::string number;  // the entry's part number
  std::uint32_t address = 0;
  std::uint64_t size = 0;
  bool operator==(const AddressWrap&) const = default;
};

// A file the flash file is made of, as the list names it.
struct AssembledPart {
  std::string path;
  std::string number;   // the list's "File: " text; empty for the header part
  std::string address;  // the list's "Addr: " text; empty for the header part and where it has none
  std::uint64_t size = 0;
};

struct AssembleResult {
  // False when the list was rejected ("Wrong file!") or `strict` stopped the run.
  bool written = false;
  std::string output_path;
  std::uint64_t size = 0;             // of the flash file, once written
  std::vector<AssembledPart> parts;  // the header part first, then the list's in its order
  std::vector<AddressWrap> wraps;
  // Parts that would write the same addresses, each from its listed address for its size,
  // numbered as the list numbers them.
  PartOverlaps overlaps;
};

// One line per part whose data runs past FFFFFFFF, then one per pair of parts that overlap.
std::vector<std::string> Warnings(const AssembleResult& result);

// One to eight significant hex digits of either case, leading zeros free;
// otherwise fails with "'$TEXT' is not a valid integer value".
std::uint32_t ParseListedAddress(std::string_view text);

// Fails with FileError; a rejected list is reported through `message` only.
AssembleResult CreateShxFile(const std::string& path, const ProgressSink& progress,
                             const MessageSink& message, const AssembleOptions& options = {});

}  // namespace vexmora
