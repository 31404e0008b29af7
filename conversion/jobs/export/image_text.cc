#include "conversion/jobs/export/image_text.h"

#include <algorithm>
#include <cstring>

#include "conversion/format/record_kernels.h"
#include "conversion/format/record_types.h"
#include "conversion/format/records.h"

namespace vexmora::export_internal {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kWrittenThrough = std::size_t{256} << 10;
// The most characters a record line of either format takes: 255 bytes after its type.
constexpr std::size_t kLongestLine = 2 + 2 * 256 + kLineEnd.size();

char* PutHex(char* out, std::uint8_t byte, unsigned& sum) {
  sum += byte;
  return PutByte(out, byte);
}

// The low `bytes` bytes of `value`, high byte first.
char* PutHexValue(char* out, std::uint64_t value, int bytes, unsigned& sum) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out = PutHex(out, static_cast<std::uint8_t>(value >> shift), sum);
  return out;
}

char* PutLineEnd(char* out) {
  std::memcpy(out, kLineEnd.data(), kLineEnd.size());
  return out + kLineEnd.size();
}

// The bytes of a record's address field for S-record type `type`.
int AddressBytes(char type) { return static_cast<int>(AddressDigitsOf(type) / 2); }

// An S-record of `type` with `address` and `size` data bytes; its checksum the ones'
// complement of the sum of count, address and data.
void PutSrec(BufferedWriter& out, char type, std::uint64_t address, const std::uint8_t* data, std::size_t size) {
  char* const start = out.Reserve(kLongestLine);
  char* p = start;
  *p++ = 'S';
  *p++ = type;
  unsigned sum = 0;
  const int address_bytes = AddressBytes(type);
  p = PutHex(p, static_cast<std::uint8_t>(address_bytes + size + 1), sum);
  p = PutHexValue(p, address, address_bytes, sum);
  sum += static_cast<unsigned>(EncodeHexBytes(data, size, p));
  p += 2 * size;
  p = PutHex(p, static_cast<std::uint8_t>(~sum), sum);
  out.Advance(static_cast<std::size_t>(PutLineEnd(p) - start));
  // A temporary output keeps nothing on failure, so every record may go out.
  out.Commit();
}

// An Intel HEX record of `type` with a 16-bit `offset`; its checksum makes the sum of all
// its bytes 0.
void PutIhex(BufferedWriter& out, std::uint8_t type, std::uint16_t offset, const std::uint8_t* data, std::size_t size) {
  char* const start = out.Reserve(kLongestLine);
  char* p = start;
  *p++ = ':';
  unsigned sum = 0;
  p = PutHex(p, static_cast<std::uint8_t>(size), sum);
  p = PutHexValue(p, offset, 2, sum);
  p = PutHex(p, type, sum);
  sum += static_cast<unsigned>(EncodeHexBytes(data, size, p));
  p += 2 * size;
  p = PutHex(p, static_cast<std::uint8_t>(-sum), sum);
  out.Advance(static_cast<std::size_t>(PutLineEnd(p) - start));
  // A temporary output keeps nothing on failure, so every record may go out.
  out.Commit();
}

}  // namespace

void RecordOut::Bytes(std::uint64_t address, const std::uint8_t* data, std::size_t size) {
  if (pending_size_ > 0 && address != pending_address_ + pending_size_) Flush();
  while (size > 0) {
    if (pending_size_ == 0) pending_address_ = address;
    const std::size_t room = RecordRoom(pending_address_) - pending_size_;
    if (pending_size_ == 0 && size >= room) {
      // Whole records straight from the bytes given.
      Record(address, data, room);
      ++records_;
    } else {
      const std::size_t taken = std::min(room, size);
      std::memcpy(pending_ + pending_size_, data, taken);
      pending_size_ += taken;
      if (taken == room) Flush();
      address += taken;
      data += taken;
      size -= taken;
      continue;
    }
    address += room;
    data += room;
    size -= room;
  }
}

void RecordOut::Flush() {
  if (pending_size_ == 0) return;
  Record(pending_address_, pending_, pending_size_);
  ++records_;
  pending_size_ = 0;
}

SrecOut::SrecOut(BufferedWriter& out, std::size_t record_size, char data_type, std::optional<std::uint32_t> entry)
    : RecordOut(out, record_size), data_type_(data_type), entry_(entry.value_or(0)) {
  // "HDR", as srec_cat writes it, and as a flash file opens each of its groups.
  const std::uint8_t hdr[] = {'H', 'D', 'R'};
  PutSrec(out_, '0', 0, hdr, sizeof hdr);
}

void SrecOut::Record(std::uint64_t address, const std::uint8_t* data, std::size_t size) {
  PutSrec(out_, data_type_, address, data, size);
}

void SrecOut::End() {
  Flush();
  if (records_ <= 0xFFFF) {
    PutSrec(out_, '5', records_, nullptr, 0);
  } else if (records_ <= 0xFFFFFF) {
    PutSrec(out_, '6', records_, nullptr, 0);
  }
  // S1 ends with S9, S2 with S8, S3 with S7.
  PutSrec(out_, static_cast<char>('0' + 10 - (data_type_ - '0')), entry_, nullptr, 0);
}

std::size_t IhexOut::RecordRoom(std::uint64_t address) const {
  const std::uint64_t to_boundary = 0x10000 - (address & 0xFFFF);
  return static_cast<std::size_t>(std::min<std::uint64_t>(record_size_, to_boundary));
}

void IhexOut::Record(std::uint64_t address, const std::uint8_t* data, std::size_t size) {
  if (address >> 16 != upper_) {
    upper_ = address >> 16;
    const std::uint8_t upper[] = {static_cast<std::uint8_t>(upper_ >> 8), static_cast<std::uint8_t>(upper_)};
    PutIhex(out_, 0x04, 0, upper, sizeof upper);
  }
  PutIhex(out_, 0x00, static_cast<std::uint16_t>(address), data, size);
}

void IhexOut::End() {
  Flush();
  if (entry_) {
    const std::uint8_t entry[] = {static_cast<std::uint8_t>(*entry_ >> 24), static_cast<std::uint8_t>(*entry_ >> 16),
                                  static_cast<std::uint8_t>(*entry_ >> 8), static_cast<std::uint8_t>(*entry_)};
    PutIhex(out_, 0x05, 0, entry, sizeof entry);
  }
  PutIhex(out_, 0x01, 0, nullptr, 0);
}

void BinaryOut::Bytes(std::uint64_t address, const std::uint8_t* data, std::size_t size) {
  Fill(address - next_);
  // Large stretches go out from where they are, spared a copy.
  if (size >= kWrittenThrough) {
    out_.WriteThrough(data, size);
  } else {
    out_.Append(data, size);
    out_.Commit();
  }
  next_ = address + size;
}

void BinaryOut::End() { Fill(span_.end - next_); }

void BinaryOut::Fill(std::uint64_t size) {
  filled_ += size;
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  while (size > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, kPiece));
    std::memset(out_.Reserve(piece), fill_, piece);
    out_.Advance(piece);
    out_.Commit();
    size -= piece;
  }
}

}  // namespace vexmora::export_internal
