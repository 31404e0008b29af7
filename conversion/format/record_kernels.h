// The scalar and vector paths behind records.h, and the pieces they share: for the
// library's own files and for the tests that hold the paths to each other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "conversion/format/records.h"

namespace vexmora {

namespace detail {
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
}  // namespace detail

inline constexpr auto kHexPairs = detail::MakeHexPairs();

namespace detail {
// Sum of the character codes of the two digits that byte `b` is written as.
constexpr std::array<std::uint16_t, 256> MakeDigitSums() {
  std::array<std::uint16_t, 256> sums{};
  for (int b = 0; b < 256; ++b) {
    sums[b] = static_cast<std::uint16_t>(static_cast<unsigned char>(kHexPairs[2 * b]) +
                                         static_cast<unsigned char>(kHexPairs[2 * b + 1]));
  }
  return sums;
}
}  // namespace detail

inline constexpr auto kDigitSums = detail::MakeDigitSums();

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

// S3 count addr(8): a data record up to its data, adding to both sums.
inline char* PutRecordStart(char* p, std::uint32_t address, std::uint8_t count, unsigned& byte_sum,
                            std::uint32_t& char_sum) {
  *p++ = 'S';
  *p++ = '3';
  p = PutByte(p, count);
  byte_sum += count;
  char_sum += 'S' + '3' + kDigitSums[count];
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto b = static_cast<std::uint8_t>(address >> shift);
    p = PutByte(p, b);
    byte_sum += b;
    char_sum += kDigitSums[b];
  }
  return p;
}

inline char* PutRecordEnd(char* p, unsigned byte_sum, std::uint32_t& char_sum) {
  const auto checksum = static_cast<std::uint8_t>(~byte_sum);
  p = PutByte(p, checksum);
  char_sum += kDigitSums[checksum] + '\r' + '\n';
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

// The sum of the line end, one byte or CR LF, of a Record64 line `length` long.
inline unsigned Record64LineEndSum(const char* line, std::size_t length) {
  const auto end = static_cast<unsigned char>(line[kRecord64Length]);
  return length == kRecord64Length + 1 ? end : end + '\n';
}

// Whether a record at `address` joins a run of `records` records of 64 bytes from `first`:
// it starts where they end, and it does not run past FFFFFFFF. Any record starts a run.
inline bool RecordFollows(std::uint64_t records, std::uint32_t first, std::uint32_t address) {
  return records == 0 || (address == first + records * kMaxRecordData &&
                          address <= kAddressSpace - kMaxRecordData);
}

// The scalar paths, in records.cc but for these two: inline, so the vector paths finish
// their tails without a call.
inline void DecodeHexPairsScalar(const char* hex, std::size_t pairs, std::uint8_t* out) {
  for (std::size_t i = 0; i < pairs; ++i) out[i] = PairValue(hex + 2 * i);
}
inline std::uint64_t EncodeHexBytesScalar(const std::uint8_t* data, std::size_t size, char* out) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    out = PutByte(out, data[i]);
    sum += data[i];
  }
  return sum;
}
inline std::uint64_t ByteSumScalar(const char* bytes, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += static_cast<unsigned char>(bytes[i]);
  return sum;
}
std::size_t FormDataRecordScalar(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                                 char* out, std::uint32_t& sum);
Record64Run DecodeRecord64RunScalar(const char* text, std::size_t size, std::size_t max_records,
                                    std::uint8_t* out);
bool DecodeRecord64Scalar(const char* line, std::uint8_t* out);
bool IsSoundRecord64Scalar(const char* line);
bool IsHexRecord64Scalar(const char* line);
bool AllHexDigitsScalar(const char* text, std::size_t size);
SameRecordRun SameDataRecordRunScalar(const char* a, std::size_t a_size, const char* b,
                                      std::size_t b_size);

// The AVX2 paths (record_kernels_avx2.cc); call them only when HasAvx2() is true. A target
// without x86 vectors has the scalar paths under these names.
bool HasAvx2() noexcept;
void DecodeHexPairsAvx2(const char* hex, std::size_t pairs, std::uint8_t* out);
bool DecodeRecord64Avx2(const char* line, std::uint8_t* out);
Record64Run DecodeRecord64RunAvx2(const char* text, std::size_t size, std::size_t max_records,
                                  std::uint8_t* out);
bool IsSoundRecord64Avx2(const char* line);
bool IsHexRecord64Avx2(const char* line);
bool AllHexDigitsAvx2(const char* text, std::size_t size);
std::uint64_t ByteSumAvx2(const char* bytes, std::size_t size);
std::uint64_t EncodeHexBytesAvx2(const std::uint8_t* data, std::size_t size, char* out);
SameRecordRun SameDataRecordRunAvx2(const char* a, std::size_t a_size, const char* b,
                                    std::size_t b_size);
std::size_t FormDataRecordAvx2(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                               char* out, std::uint32_t& sum);

// Adds to `sum` the byte values of `pairs` hex pairs, eight at a time, while every digit
// is hex; returns the pairs taken and leaves the rest, a bad digit with them, to the caller.
// SSE2 on every x86-64 CPU, so no run-time check; 0 pairs taken elsewhere.
std::size_t SumHexPairsWide(const unsigned char* hex, std::size_t pairs, std::uint64_t& sum);

}  // namespace vexmora
