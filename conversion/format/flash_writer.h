// A flash file's record text as the assemble job writes it, going out through a writer,
// every byte of it added to the closing checksum record's sum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conversion/format/records.h"
#include "conversion/io/buffered_writer.h"

namespace vexmora {

class FlashWriter {
 public:
  explicit FlashWriter(BufferedWriter& out) : out_(out) {}

  // Text the closing record sums: the header block, the group records.
  void Append(std::string_view text) {
    out_.Append(text);
    running_sum_ += static_cast<std::uint32_t>(ByteSum(text.data(), text.size()));
  }
  void GroupStart() { Append(kGroupStartRecord); }
  // `entry_address` is eight hex digits.
  void GroupEnd(std::string_view entry_address) { Append(FormGroupEndRecord(entry_address)); }

  // Data records of `size` bytes from `address`, 64 bytes each but the last, each
  // committed as it goes out; returns the address after them, wrapping past FFFFFFFF.
  std::uint32_t DataRecords(std::uint32_t address, const std::uint8_t* data, std::size_t size) {
    for (std::size_t offset = 0; offset < size; offset += kMaxRecordData) {
      const std::size_t record_size = size - offset < kMaxRecordData ? size - offset : kMaxRecordData;
      char* record = out_.Reserve(kMaxDataRecordSize);
      out_.Advance(FormDataRecord(address, data + offset, record_size, record, running_sum_));
      // Nothing of a temporary output is kept on failure, so every record may go out.
      out_.Commit();
      address += static_cast<std::uint32_t>(record_size);
    }
    return address;
  }

  // The closing record, with no line end.
  void ChecksumRecord() { out_.Append(FormChecksumRecord(running_sum_)); }

 private:
  BufferedWriter& out_;
  std::uint32_t running_sum_ = 0;
};

}  // namespace vexmora
