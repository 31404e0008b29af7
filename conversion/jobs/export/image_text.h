// The image's bytes, in ascending address order, as the text or the raw bytes of one of
// the general formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "conversion/base/address_range.h"
#include "conversion/io/buffered_writer.h"
#include "conversion/jobs/export.h"

namespace vexmora::export_internal {

// The narrowest S-record data type whose address field holds `highest`: '1', '2' or '3'.
constexpr char DataTypeFor(std::uint64_t highest) noexcept {
  return highest <= 0xFFFF ? '1' : highest <= 0xFFFFFF ? '2' : '3';
}

// The data bytes per record of `options`.
constexpr std::size_t RecordSizeOf(const ExportOptions& options) noexcept {
  return options.record_size == 0 ? kDefaultExportRecordSize : options.record_size;
}

class ImageOut {
 public:
  virtual ~ImageOut() = default;
  // `size` bytes from `address`, every one above those before it.
  virtual void Bytes(std::uint64_t address, const std::uint8_t* data, std::size_t size) = 0;
  // After the last bytes: what closes the output.
  virtual void End() = 0;
  // The entry address the end of the output carries, where it has a place for one.
  virtual void set_entry(std::optional<std::uint32_t> /*entry*/) {}
  // Data records written so far.
  std::uint64_t records() const noexcept { return records_; }

 protected:
  std::uint64_t records_ = 0;
};

// Bytes cut into records: each record holds bytes of following addresses, as many as
// `record_size` and the record's room (RecordRoom) allow, a new one after each gap.
class RecordOut : public ImageOut {
 public:
  RecordOut(BufferedWriter& out, std::size_t record_size) : out_(out), record_size_(record_size) {}
  void Bytes(std::uint64_t address, const std::uint8_t* data, std::size_t size) final;

 protected:
  // The most bytes a record from `address` may hold.
  virtual std::size_t RecordRoom(std::uint64_t /*address*/) const { return record_size_; }
  // One data record.
  virtual void Record(std::uint64_t address, const std::uint8_t* data, std::size_t size) = 0;
  // The record waiting for more bytes, written.
  void Flush();

  BufferedWriter& out_;
  const std::size_t record_size_;

 private:
  std::uint8_t pending_[256] = {};
  std::uint64_t pending_address_ = 0;
  std::size_t pending_size_ = 0;
};

// S0 "HDR", data records of one type, a count record where the count fits, and the
// termination record of that type's width carrying the entry address (0 where none).
class SrecOut : public RecordOut {
 public:
  SrecOut(BufferedWriter& out, std::size_t record_size, char data_type, std::optional<std::uint32_t> entry);
  void End() override;
  void set_entry(std::optional<std::uint32_t> entry) override { entry_ = entry.value_or(0); }

 private:
  void Record(std::uint64_t address, const std::uint8_t* data, std::size_t size) override;

  const char data_type_;
  std::uint32_t entry_;
};

// Data records, an extended linear address record wherever the upper 16 bits change, a
// start linear address record where there is an entry address, the end-of-file record.
// No record crosses a 64 KiB boundary: its 16-bit address could not go on past it.
class IhexOut : public RecordOut {
 public:
  IhexOut(BufferedWriter& out, std::size_t record_size, std::optional<std::uint32_t> entry)
      : RecordOut(out, record_size), entry_(entry) {}
  void End() override;
  void set_entry(std::optional<std::uint32_t> entry) override { entry_ = entry; }

 private:
  std::size_t RecordRoom(std::uint64_t address) const override;
  void Record(std::uint64_t address, const std::uint8_t* data, std::size_t size) override;

  std::optional<std::uint32_t> entry_;
  std::uint64_t upper_ = 0;  // the upper 16 bits in force
};

// The bytes of `span` as they sit, the gaps filled.
class BinaryOut : public ImageOut {
 public:
  BinaryOut(BufferedWriter& out, AddressRange span, std::uint8_t fill)
      : out_(out), span_(span), next_(span.first), fill_(fill) {}
  void Bytes(std::uint64_t address, const std::uint8_t* data, std::size_t size) override;
  void End() override;
  std::uint64_t filled() const noexcept { return filled_; }
  // Where the span ends, where it is known only at the end.
  void set_end(std::uint64_t end) noexcept { span_.end = end; }

 private:
  void Fill(std::uint64_t size);

  BufferedWriter& out_;
  AddressRange span_;
  std::uint64_t next_;
  const std::uint8_t fill_;
  std::uint64_t filled_ = 0;
};

}  // namespace vexmora::export_internal
