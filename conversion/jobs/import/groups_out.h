// The flash file of an import going out: the header block, then group after group its
// group start record and data records as the group's bytes come, then the closing record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "conversion/base/progress.h"
#include "conversion/format/flash_file.h"
#include "conversion/format/flash_writer.h"
#include "conversion/format/list_file.h"
#include "conversion/io/buffered_writer.h"

namespace vexmora::import_internal {

class GroupsOut {
 public:
  // `meter`, where given, counts the groups' bytes.
  GroupsOut(BufferedWriter& out, const char* header, ProgressMeter* meter = nullptr) : flash_(out), meter_(meter) {
    flash_.Append(std::string_view(header, kHeaderSize));
  }

  // The next group, its first byte at `address`.
  void Start(std::uint64_t address) {
    if (started_) {
      Flush();
      flash_.GroupEnd(kDefaultEntryAddress);
    }
    started_ = true;
    flash_.GroupStart();
    address_ = static_cast<std::uint32_t>(address);
  }
  // The group's next bytes.
  void Add(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const std::size_t taken = size < kBlockSize - held_ ? size : kBlockSize - held_;
      std::copy_n(data, taken, block_.get() + held_);
      held_ += taken;
      data += taken;
      size -= taken;
      if (held_ == kBlockSize) Flush();
    }
  }
  void Finish() {
    Flush();
    flash_.ChecksumRecord();
  }

 private:
  // A multiple of 64, so only a group's last data record is ever short.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  static_assert(kBlockSize % kMaxRecordData == 0);

  void Flush() {
    address_ = flash_.DataRecords(address_, block_.get(), held_);
    if (meter_ != nullptr) meter_->UpdateThrough(written_ += held_);
    held_ = 0;
  }

  FlashWriter flash_;
  ProgressMeter* meter_;
  bool started_ = false;
  std::uint32_t address_ = 0;
  std::unique_ptr<std::uint8_t[]> block_ = std::make_unique<std::uint8_t[]>(kBlockSize);
  std::size_t held_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace vexmora::import_internal
