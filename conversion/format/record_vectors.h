// Inside the format floor: whether this target has x86 vectors, and the pieces of AVX2
// code the vector paths share.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEXMORA_X86_VECTORS 1
#include <immintrin.h>
#endif

#if defined(VEXMORA_X86_VECTORS)

namespace vexmora::record_vectors {

// Digit values of 32 characters; `ok` keeps 0xFF only where a character is a hex digit.
__attribute__((target("avx2"))) inline __m256i HexValues32(__m256i chars, __m256i& ok) {
  const __m256i digit = _mm256_sub_epi8(chars, _mm256_set1_epi8('0'));
  const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  // | 0x20 folds 'A'..'F' onto 'a'..'f' and moves no other character there.
  const __m256i letter =
      _mm256_sub_epi8(_mm256_or_si256(chars, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
  ok = _mm256_and_si256(ok, _mm256_or_si256(is_digit, is_letter));
  return _mm256_blendv_epi8(_mm256_add_epi8(letter, _mm256_set1_epi8(10)), digit, is_digit);
}

// 64 hex digits into 32 bytes; false when any is not a hex digit.
__attribute__((target("avx2"))) inline bool Decode32Pairs(const char* hex, std::uint8_t* out) {
  __m256i ok = _mm256_set1_epi8(-1);
  const __m256i a = HexValues32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(hex)), ok);
  const __m256i b = HexValues32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(hex + 32)), ok);
  // Each 16-bit lane becomes high digit x 16 + low digit.
  const __m256i weights = _mm256_set1_epi16(0x0110);
  const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(a, weights),
                                             _mm256_maddubs_epi16(b, weights));
  // packus works per 128-bit lane: put the four quarters back in order.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(packed, 0xD8));
  return _mm256_movemask_epi8(ok) == -1;
}

__attribute__((target("avx2"))) inline __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The byte sums of 32 bytes, one per 64-bit lane.
__attribute__((target("avx2"))) inline __m256i Sad32(const char* at) {
  // The load second, where the instruction can take it straight from memory.
  return _mm256_sad_epu8(_mm256_setzero_si256(), Load32(at));
}

// Digit values into 16-bit lanes of high digit x 16 + low digit, one per pair.
__attribute__((target("avx2"))) inline __m256i PairValues(__m256i values) {
  return _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x0110));
}

// The sum of the four 64-bit lanes.
__attribute__((target("avx2"))) inline std::uint64_t SumLanes(__m256i sums) {
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
}

// 32 bytes as 64 upper-case hex digits; returns the byte sum and adds the digit sum.
__attribute__((target("avx2"))) inline unsigned Encode32Bytes(const std::uint8_t* data, char* out,
                                                               __m256i& digit_sums) {
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                          'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
  const __m256i high = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
  const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(bytes, nibble));
  const __m256i first = _mm256_unpacklo_epi8(high, low);
  const __m256i second = _mm256_unpackhi_epi8(high, low);
  const __m256i out0 = _mm256_permute2x128_si256(first, second, 0x20);
  const __m256i out1 = _mm256_permute2x128_si256(first, second, 0x31);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), out0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), out1);
  const __m256i zero = _mm256_setzero_si256();
  digit_sums = _mm256_add_epi64(digit_sums, _mm256_add_epi64(_mm256_sad_epu8(out0, zero),
                                                             _mm256_sad_epu8(out1, zero)));
  return static_cast<unsigned>(SumLanes(_mm256_sad_epu8(bytes, zero)));
}

// 0xFF in each lane that holds a hex digit of either case: adding 0x50 moves '0'-'9' to
// the bottom of the signed range, adding 0x1F does so for 'a'-'f' (and 'A'-'F' with the
// case bit set), so one compare tells each.
__attribute__((target("avx2"))) inline __m256i HexDigits32(__m256i chars) {
  const __m256i digit = _mm256_add_epi8(chars, _mm256_set1_epi8(0x50));
  const __m256i letter =
      _mm256_add_epi8(_mm256_or_si256(chars, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(0x1F));
  return _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(-0x80 + 10), digit),
                         _mm256_cmpgt_epi8(_mm256_set1_epi8(-0x80 + 6), letter));
}

}  // namespace vexmora::record_vectors

#endif
