// A flash file opened to be read: the header block taken, the record text next.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "conversion/format/flash_file.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"

namespace vexmora {

// The header block at the start of a flash file, read whole ("Read beyond end of file" if short).
std::unique_ptr<char[]> ReadHeaderBlock(InputFile& flash);

// A flash file opened to be read: its size and header block, the file standing at the
// first byte of the record text. A missing or short file fails here, before anything else.
struct FlashInput {
  explicit FlashInput(const std::string& path);

  std::uint64_t text_size() const noexcept { return size > kHeaderSize ? size - kHeaderSize : 0; }
  std::uint64_t header_sum() const { return ByteSum(header.get(), kHeaderSize); }

  InputFile file;
  std::uint64_t size = 0;
  std::unique_ptr<char[]> header;
};

}  // namespace vexmora
