/*
 * Judges the closing checksum record from the kept head of the last line; the recorded sum is
 * compared with the computed one cut to 16 bits.
 */
#include "conversion/format/flash_file.h"

namespace vexmora {

ClosingRecord LastRecord::Closing(std::uint64_t header_sum) const noexcept {
  ClosingRecord closing;
  closing.present = IsChecksumRecord();
  std::uint32_t recorded = 0;
  closing.sum_readable = closing.present && ParseHexDigits(head().substr(kChecksumRecordStart.size(), 4), recorded);
  if (closing.sum_readable) {
    closing.recorded_sum = static_cast<std::uint16_t>(recorded);
    closing.sum = static_cast<std::uint16_t>(header_sum + sum_before_);
  }
  return closing;
}

}  // namespace vexmora
