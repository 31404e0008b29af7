// The import job: images in the general formats (S-record, Intel HEX, raw binary) into a
// flash file written exactly as the assemble job writes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/base/progress.h"
#include "conversion/format/image_format.h"
#include "conversion/io/folder_lock.h"

namespace vexmora {


struct ImportInput {
  std::string path;
  ImageFormat format = ImageFormat::kSrec;
  std::uint32_t address = 0;  // where a raw binary's first byte goes
};

struct ImportOptions {
  std::string output_path;
  // The header block: a file of exactly 8,172 bytes (a split's header part), or
  std::string header_path;
  // a flash file whose header block and group start addresses the output takes.
  std::string like_path;
  // Addresses where a group starts, besides those of `like_path` and after each gap.
  std::vector<std::uint32_t> group_starts;
  WaitingSink waiting;
  std::size_t buffer_size = std::size_t{1} << 20;
};

// An entry address an input names, which a flash file as assemble writes it cannot carry.
struct DroppedEntry {
  std::string path;
  std::uint32_t address = 0;
};

struct ImportResult {
  std::string output_path;
  std::vector<AddressRange> groups;  // in the order written
  std::uint64_t bytes = 0;           // of the image
  std::uint64_t records = 0;         // data records read
  std::uint64_t runs = 0;            // stretches of records that follow each other
  std::vector<DroppedEntry> dropped_entries;
};

// What a dropped entry address means, said of its input: "names the entry address ...".
std::string DroppedEntryText(const DroppedEntry& entry);
// One line per entry address dropped, each naming its input.
std::vector<std::string> Warnings(const ImportResult& result);

// Fails with FileError: an input that cannot be read or is no image of its format, two
// inputs or records that write one address with other bytes (both places named), a header
// block of another size, an image with no byte.
ImportResult ImportImages(const std::vector<ImportInput>& inputs, const ProgressSink& progress,
                          const ImportOptions& options);

}  // namespace vexmora
