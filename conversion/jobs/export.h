// The export job: a flash file's image, address to byte as its data records write it, in
// the formats the rest of a toolchain reads: S-record, Intel HEX or raw binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/base/progress.h"
#include "conversion/format/image_format.h"
#include "conversion/io/folder_lock.h"
#include "conversion/reading/summary.h"

namespace vexmora {


// The data bytes per record when none is asked for: as srec_cat writes both formats.
inline constexpr std::size_t kDefaultExportRecordSize = 32;

struct ExportOptions {
  ImageFormat format = ImageFormat::kSrec;
  // The image file to write; standard output where IsStandardOutput says so.
  std::string output_path;
  // Only these addresses; a raw binary spans all of it, the gaps filled.
  std::optional<AddressRange> range;
  // What a raw binary holds where the image has no byte: erased flash.
  std::uint8_t fill = 0xFF;
  // Data bytes per record; 0 for kDefaultExportRecordSize.
  std::size_t record_size = 0;
  // Where the header block goes, in a file of its own; nowhere where empty.
  std::string header_path;
  // Stops before anything is written when the reading finds something to warn of.
  bool strict = false;
  WaitingSink waiting;
  ReadingOptions reading;
};

// A raw binary may fill at most this many bytes of gaps unless the range was asked for.
inline constexpr std::uint64_t kMaxUnaskedFill = std::uint64_t{256} << 20;

struct ExportResult {
  bool written = false;  // false where `strict` stopped the run
  FlashSummary summary;  // what the reading found, for Warnings
  // The addresses the output covers: from the image's first byte written to its last, or
  // for a raw binary, the whole span it holds (empty where the image has no byte there).
  AddressRange span;
  std::uint64_t image_bytes = 0;  // of the image, written
  std::uint64_t fill_bytes = 0;   // a raw binary's gap bytes
  std::uint64_t records = 0;      // data records written
  char data_type = 0;             // S-record: '1', '2' or '3'
  std::size_t record_size = 0;
  std::optional<std::uint32_t> entry_address;  // from the file's last entry record
};

// The largest data record the format holds for `data_type` ('1' to '3'; ignored for Intel HEX).
std::size_t MaxExportRecordSize(ImageFormat format, char data_type);

// Fails with FileError: a missing or short file, bytes past FFFFFFFF in what is exported,
// a raw binary that would fill more than kMaxUnaskedFill bytes unasked, a record size the
// format does not hold.
ExportResult ExportFlashFile(const std::string& path, const ProgressSink& progress,
                             const ExportOptions& options = {});

}  // namespace vexmora
