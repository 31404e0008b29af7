// The AVX2 paths that decode and check records.
#include <cstddef>
#include <cstdint>

#include "conversion/format/record_kernels.h"
#include "conversion/format/record_vectors.h"
#include "conversion/format/records.h"

#if defined(VEXMORA_X86_VECTORS)

namespace vexmora {

__attribute__((target("avx2"))) void DecodeHexPairsAvx2(const char* hex, std::size_t pairs,
                                                         std::uint8_t* out) {
  using namespace record_vectors;
  for (; pairs >= 32; pairs -= 32, hex += 64, out += 32) {
    // The scalar path finds the first bad pair and fails with its text.
    if (!Decode32Pairs(hex, out)) break;
  }
  DecodeHexPairsScalar(hex, pairs, out);
}

namespace {

// The loads and masks here are laid out for the 142 characters of a Record64 line.
static_assert(kRecord64Length == 142);

// A line that starts "S3": true when the rest is hex digits, its data then in `out`. The
// digit values of characters 0-31 and the characters 110-141 are left for the caller.
__attribute__((target("avx2"))) inline bool DecodeRecord64After(const char* line, std::uint8_t* out,
                                                                __m256i& head_values,
                                                                __m256i& tail_chars) {
  using namespace record_vectors;
  // Characters 0-31 and 110-141 hold the count, address and checksum digits.
  __m256i ok = _mm256_set1_epi8(-1);
  head_values = HexValues32(Load32(line), ok);
  const unsigned head = static_cast<unsigned>(_mm256_movemask_epi8(ok));
  ok = _mm256_set1_epi8(-1);
  tail_chars = Load32(line + 110);
  HexValues32(tail_chars, ok);
  const unsigned tail = static_cast<unsigned>(_mm256_movemask_epi8(ok));
  constexpr unsigned kHeadDigits = 0xFFCu;  // characters 2-11
  // Both halves are decoded unconditionally; a branch between them costs more than it saves.
  const bool first_ok = Decode32Pairs(line + kDataOffset, out);
  const bool second_ok = Decode32Pairs(line + kDataOffset + 64, out + 32);
  return first_ok && second_ok && (head & kHeadDigits) == kHeadDigits && tail == 0xFFFFFFFFu;
}

}  // namespace

__attribute__((target("avx2"))) bool DecodeRecord64Avx2(const char* line, std::uint8_t* out) {
  if (line[0] != 'S' || line[1] != '3') return false;
  __m256i head_values;
  __m256i tail_chars;
  return DecodeRecord64After(line, out, head_values, tail_chars);
}

__attribute__((target("avx2"))) Record64Run DecodeRecord64RunAvx2(const char* text, std::size_t size,
                                                                   std::size_t max_records,
                                                                   std::uint8_t* out) {
  using namespace record_vectors;
  // Characters 128-141 in the tail's load, which starts at 110.
  const __m256i last_14 = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  // In the head's pairs, bytes 4, 6, 8 and 10 hold the address, first byte first.
  const __m128i address_bytes =
      _mm_setr_epi8(10, 8, 6, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  __m256i sums = _mm256_setzero_si256();
  std::uint64_t line_end_sum = 0;
  std::uint64_t next = 0;
  std::size_t records = 0;
  std::size_t length = 0;
  std::size_t last = 0;
  std::uint32_t first_address = 0;
  while (records < max_records && size - length >= kMaxDataRecordSize) {
    const char* line = text + length;
    const std::size_t line_size = Record64LineSize(line);
    if (line_size == 0 || line[0] != 'S' || line[1] != '3') break;
    __m256i head_values;
    __m256i tail_chars;
    if (!DecodeRecord64After(line, out + records * kMaxRecordData, head_values, tail_chars)) break;
    const auto address = static_cast<std::uint32_t>(_mm_cvtsi128_si32(
        _mm_shuffle_epi8(_mm256_castsi256_si128(PairValues(head_values)), address_bytes)));
    if ((records > 0 && address != next) || address > kAddressSpace - kMaxRecordData) break;
    if (records == 0) first_address = address;
    next = std::uint64_t{address} + kMaxRecordData;
    // The character sum, from loads the instruction takes straight from memory.
    const __m256i front = _mm256_add_epi64(_mm256_add_epi64(Sad32(line), Sad32(line + 32)),
                                           _mm256_add_epi64(Sad32(line + 64), Sad32(line + 96)));
    const __m256i back =
        _mm256_sad_epu8(_mm256_setzero_si256(), _mm256_and_si256(tail_chars, last_14));
    sums = _mm256_add_epi64(sums, _mm256_add_epi64(front, back));
    line_end_sum += line_size == kRecord64Length + 2 ? '\r' + '\n'
                                                           : static_cast<unsigned char>(line[kRecord64Length]);
    last = length;
    length += line_size;
    ++records;
  }
  Record64Run run;
  run.records = records;
  run.length = length;
  run.last = last;
  run.first_address = first_address;
  run.char_sum = SumLanes(sums) + line_end_sum;
  return run;
}

__attribute__((target("avx2"))) bool IsSoundRecord64Avx2(const char* line) {
  using namespace record_vectors;
  if (line[0] != 'S' || line[1] != '3' || line[2] != '4' || line[3] != '5') return false;
  // Characters 0-31, 32-63, 64-95, 96-127 and 110-141; the pairs start at even offsets.
  __m256i head_ok = _mm256_set1_epi8(-1);
  __m256i ok = _mm256_set1_epi8(-1);
  const __m256i v0 = HexValues32(Load32(line + 0), head_ok);
  const __m256i v1 = HexValues32(Load32(line + 32), ok);
  const __m256i v2 = HexValues32(Load32(line + 64), ok);
  const __m256i v3 = HexValues32(Load32(line + 96), ok);
  const __m256i v4 = HexValues32(Load32(line + 110), ok);
  constexpr unsigned kAfterType = 0xFFFFFFFCu;
  if ((static_cast<unsigned>(_mm256_movemask_epi8(head_ok)) & kAfterType) != kAfterType ||
      _mm256_movemask_epi8(ok) != -1) {
    return false;
  }
  // One pair per 16-bit lane; the type in the first vector and characters 110-127,
  // counted already, in the last are left out.
  const __m256i after_type = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               -1, -1, -1);
  const __m256i from_128 =
      _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1);
  __m256i sums = _mm256_add_epi16(_mm256_and_si256(PairValues(v0), after_type),
                                  _mm256_and_si256(PairValues(v4), from_128));
  sums = _mm256_add_epi16(sums, _mm256_add_epi16(PairValues(v1), PairValues(v2)));
  sums = _mm256_add_epi16(sums, PairValues(v3));
  const __m256i wide = _mm256_madd_epi16(sums, _mm256_set1_epi16(1));
  __m128i half = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
  return (_mm_cvtsi128_si32(half) & 0xFF) == 0xFF;
}

// 32 characters at a time, the rest one by one.
__attribute__((target("avx2"))) bool AllHexDigitsAvx2(const char* text, std::size_t size) {
  using namespace record_vectors;
  __m256i digits = _mm256_set1_epi8(-1);
  std::size_t i = 0;
  for (; size - i >= 32; i += 32) digits = _mm256_and_si256(digits, HexDigits32(Load32(text + i)));
  return _mm256_movemask_epi8(digits) == -1 && AllHexDigitsScalar(text + i, size - i);
}

// Characters 0-31, 32-63, 64-95, 96-127 and 110-141: all hex digits but "S3".
__attribute__((target("avx2"))) bool IsHexRecord64Avx2(const char* line) {
  using namespace record_vectors;
  if (line[0] != 'S' || line[1] != '3') return false;
  const __m256i type = _mm256_setr_epi8(-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i digits = _mm256_and_si256(
      _mm256_and_si256(_mm256_or_si256(HexDigits32(Load32(line)), type), HexDigits32(Load32(line + 32))),
      _mm256_and_si256(_mm256_and_si256(HexDigits32(Load32(line + 64)), HexDigits32(Load32(line + 96))),
                       HexDigits32(Load32(line + 110))));
  return _mm256_movemask_epi8(digits) == -1;
}

}  // namespace vexmora

#endif
