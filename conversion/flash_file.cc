/*
 * Reads the header block that precedes the record text, and works out whether the closing checksum
 * record agrees with the file.
 */
#include "flash_file.h"

namespace vexmora {

std::unique_ptr<char[]> ReadHeaderBlock(InputFile& flash) {
  auto header = std::make_unique<char[]>(kHeaderSize);
  flash.ReadExact(header.get(), kHeaderSize);
  return header;
}

FlashInput::FlashInput(const std::string& path)
    : file(path), size(file.Size()), header(ReadHeaderBlock(file)) {}

ClosingRecord LastRecord::Closing(std::uint64_t header_sum) const noexcept {
  ClosingRecord closing;
  closing.present = IsChecksumRecord();
  std::uint32_t recorded = 0;
  closing.sum_readable = closing.present && ParseHexDigits(head().substr(8, 4), recorded);
  if (closing.sum_readable) {
    closing.recorded_sum = static_cast<std::uint16_t>(recorded);
    // The cast keeps the low 16 bits: a total of 12345 hex becomes 2345, comparable with the four
    // recorded digits.
    closing.sum = static_cast<std::uint16_t>(header_sum + sum_before_);
  }
  return closing;
}

}  // namespace vexmora
