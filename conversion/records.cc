/*
 * Forms the text of data, group end and checksum records, and turns hex pairs back into bytes.
 * Forming uses two tables built at compile time: the digits of every byte, and the sum of their
 * character codes. Decoding throws a FileError at the first pair that is not hex.
 */
#include "records.h"

#include <array>
#include <cstring>

#include "file_io.h"

namespace vexmora {

namespace {

// Two upper-case digits per byte value, so a byte is formed with one 16-bit copy.
constexpr std::array<char, 512> MakeHexPairs() {
  std::array<char, 512> pairs{};
  constexpr char digits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    pairs[2 * b] = digits[b >> 4];
    pairs[2 * b + 1] = digits[b & 15];
  }
  return pairs;
}

constexpr auto kHexPairs = MakeHexPairs();

// Sum of the character codes of the two digits that byte `b` is written as.
constexpr std::array<std::uint16_t, 256> MakeDigitSums() {
  std::array<std::uint16_t, 256> sums{};
  for (int b = 0; b < 256; ++b) {
    // Byte 0x4A is written "4A", so its entry is 52 + 65 = 117.
    sums[b] = static_cast<std::uint16_t>(static_cast<unsigned char>(kHexPairs[2 * b]) +
                                         static_cast<unsigned char>(kHexPairs[2 * b + 1]));
  }
  return sums;
}

constexpr auto kDigitSums = MakeDigitSums();

inline char* PutByte(char* out, std::uint8_t b) {
  std::memcpy(out, &kHexPairs[2 * b], 2);
  return out + 2;
}

inline std::uint8_t PairValue(const char* hex) {
  const std::uint8_t hi = kHexValue[static_cast<unsigned char>(hex[0])];
  const std::uint8_t lo = kHexValue[static_cast<unsigned char>(hex[1])];
  if ((hi | lo) == 0xFF) ThrowNotAnInteger(std::string_view(hex, 2));
  return static_cast<std::uint8_t>(hi << 4 | lo);
}

}  // namespace

std::string NotAnIntegerMessage(std::string_view text) {
  std::string message = "'$";
  message.append(text);
  message += "' is not a valid integer value";
  return message;
}

void ThrowNotAnInteger(std::string_view text) { throw FileError(NotAnIntegerMessage(text)); }

std::string RecordChecksum(std::string_view hex_text) {
  unsigned sum = 0;
  // The bound stops before a last digit without a partner, which is left out of the sum.
  for (std::size_t i = 0; i + 1 < hex_text.size(); i += 2) sum += PairValue(hex_text.data() + i);
  // "0500000000" sums to 5, and 255 - 5 = 250 gives "FA".
  const auto checksum = static_cast<std::uint8_t>(255 - (sum & 0xFF));
  return std::string(&kHexPairs[2 * checksum], 2);
}

std::size_t FormDataRecord(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                           char* out, std::uint32_t& sum) {
  // Counts four address bytes, the data and the checksum: 64 data bytes give 69, written 45. It
  // has to fit one byte, so `size` must not exceed 250; `out` needs 2 * size + 16 characters.
  const auto count = static_cast<std::uint8_t>(size + 5);
  const std::uint8_t addr[4] = {static_cast<std::uint8_t>(address >> 24),
                                static_cast<std::uint8_t>(address >> 16),
                                static_cast<std::uint8_t>(address >> 8),
                                static_cast<std::uint8_t>(address)};
  unsigned byte_sum = count + addr[0] + addr[1] + addr[2] + addr[3];
  // This sum is of the characters written, line end included, and is added to the caller's running
  // `sum`; byte_sum is of the values and serves only the checksum.
  std::uint32_t char_sum = 'S' + '3' + '\r' + '\n' + kDigitSums[count];
  char* p = out;
  *p++ = 'S';
  *p++ = '3';
  p = PutByte(p, count);
  for (std::uint8_t b : addr) {
    p = PutByte(p, b);
    char_sum += kDigitSums[b];
  }
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    p = PutByte(p, b);
    byte_sum += b;
    char_sum += kDigitSums[b];
  }
  const auto checksum = static_cast<std::uint8_t>(~byte_sum);
  p = PutByte(p, checksum);
  char_sum += kDigitSums[checksum];
  *p++ = '\r';
  *p++ = '\n';
  sum += char_sum;
  return static_cast<std::size_t>(p - out);
}

std::string FormGroupEndRecord(std::string_view entry_address) {
  // The fixed count 05 stands for four address bytes and a checksum, so `entry_address` must be
  // eight hex digits.
  std::string fields = "05";
  fields.append(entry_address);
  return "S7" + fields + RecordChecksum(fields) + "\r\n";
}

std::string FormChecksumRecord(std::uint32_t running_sum) {
  // Only the low 16 bits are recorded: 0x12345678 gives S7054353567896. Unlike the group end
  // record, this one gets no line end.
  const auto sum16 = static_cast<std::uint16_t>(running_sum);
  std::string fields = "054353";
  fields.append(&kHexPairs[2 * (sum16 >> 8)], 2);
  fields.append(&kHexPairs[2 * (sum16 & 0xFF)], 2);
  return "S7" + fields + RecordChecksum(fields);
}

void DecodeHexPairsScalar(const char* hex, std::size_t pairs, std::uint8_t* out) {
  // When a bad pair throws, the bytes before it are already in `out`.
  for (std::size_t i = 0; i < pairs; ++i) out[i] = PairValue(hex + 2 * i);
}

void DecodeHexPairs(const char* hex, std::size_t pairs, std::uint8_t* out) {
  DecodeHexPairsScalar(hex, pairs, out);
}

}  // namespace vexmora
