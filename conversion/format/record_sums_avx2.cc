// The vector paths that sum, form and compare records: AVX2, and the SSE2 hex-pair sum.
#include <cstddef>
#include <cstdint>

#include "conversion/format/record_kernels.h"
#include "conversion/format/record_vectors.h"
#include "conversion/format/records.h"

#if defined(VEXMORA_X86_VECTORS)

namespace vexmora {

// One pass per pair of lines, from five loads of each (0-31, 32-63, 64-95, 96-127,
// 112-143): the two compared, the first one's digits checked and its bytes summed.
__attribute__((target("avx2"))) SameRecordRun SameDataRecordRunAvx2(const char* a,
                                                                     std::size_t a_size,
                                                                     const char* b,
                                                                     std::size_t b_size) {
  using namespace record_vectors;
  const __m256i zero = _mm256_setzero_si256();
  // "S3" in the first slice, CR LF at the end of the last: a line as written.
  const __m256i written = _mm256_setr_epi8('S', '3', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\r', '\n');
  // Of characters 112-143, 142 and 143 are the line end and what follows it.
  const __m256i line_end = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1);
  // Of characters 112-143, 128 to 141 are not in the first four slices.
  const __m256i tail_new = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1,
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0);
  SameRecordRun run;
  __m256i text_sums = zero;
  std::uint64_t end_sum_a = 0;
  std::uint64_t end_sum_b = 0;
  std::size_t at_a = 0;
  std::size_t at_b = 0;
  std::uint64_t records = 0;
  std::uint32_t first_address = 0;
  bool same_ends = true;
  while (a_size - at_a >= kMaxDataRecordSize && b_size - at_b >= kMaxDataRecordSize) {
    const char* const line = a + at_a;
    const char* const other = b + at_b;
    // The first and last slices give the lines' shapes; the middle ones are done with one
    // by one, so nothing spills.
    const __m256i v0 = Load32(line);
    const __m256i v4 = Load32(line + 112);
    const __m256i w4 = Load32(other + 112);
    const unsigned type =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, written))) & 3u;
    if (type != 3u) break;
    const unsigned crlf_a =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v4, written))) >> 30;
    const unsigned crlf_b =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(w4, written))) >> 30;
    const std::size_t length_a = crlf_a == 3u ? kRecord64Length + 2 : Record64LineSize(line);
    const std::size_t length_b = crlf_b == 3u ? kRecord64Length + 2 : Record64LineSize(other);
    if (length_a == 0 || length_b == 0) break;
    __m256i same = _mm256_cmpeq_epi8(v0, Load32(other));
    const __m256i head = HexDigits32(v0);
    __m256i line_sums = _mm256_sad_epu8(v0, zero);
    __m256i digits = _mm256_set1_epi8(-1);
    for (std::size_t at = 32; at < 128; at += 32) {
      const __m256i v = Load32(line + at);
      same = _mm256_and_si256(same, _mm256_cmpeq_epi8(v, Load32(other + at)));
      digits = _mm256_and_si256(digits, HexDigits32(v));
      line_sums = _mm256_add_epi64(line_sums, _mm256_sad_epu8(v, zero));
    }
    same = _mm256_and_si256(same, _mm256_or_si256(_mm256_cmpeq_epi8(v4, w4), line_end));
    digits = _mm256_and_si256(digits, _mm256_or_si256(HexDigits32(v4), line_end));
    line_sums = _mm256_add_epi64(line_sums, _mm256_sad_epu8(_mm256_and_si256(v4, tail_new), zero));
    constexpr unsigned kAfterType = 0xFFFFFFFCu;
    if (_mm256_movemask_epi8(same) != -1 ||
        (static_cast<unsigned>(_mm256_movemask_epi8(head)) & kAfterType) != kAfterType ||
        _mm256_movemask_epi8(digits) != -1) {
      break;
    }
    const std::uint32_t address = EightHexDigitsValue(line + kAddressOffset);
    if (!RecordFollows(records, first_address, address)) break;
    if (records == 0) first_address = address;
    text_sums = _mm256_add_epi64(text_sums, line_sums);
    end_sum_a += Record64LineEndSum(line, length_a);
    end_sum_b += Record64LineEndSum(other, length_b);
    same_ends = same_ends && length_a == length_b &&
                line[kRecord64Length] == other[kRecord64Length];
    at_a += length_a;
    at_b += length_b;
    ++records;
  }
  const std::uint64_t text = SumLanes(text_sums);
  run.records = records;
  run.first_address = first_address;
  run.a_bytes = at_a;
  run.b_bytes = at_b;
  run.a_sum = text + end_sum_a;
  run.b_sum = text + end_sum_b;
  run.same_line_ends = same_ends;
  return run;
}

__attribute__((target("avx2"))) std::uint64_t ByteSumAvx2(const char* bytes, std::size_t size) {
  using namespace record_vectors;
  const __m256i zero = _mm256_setzero_si256();
  // Four sums, so each add waits only on its own chain.
  __m256i a = zero;
  __m256i b = zero;
  __m256i c = zero;
  __m256i d = zero;
  const char* p = bytes;
  const char* const end = bytes + size;
  for (; end - p >= 128; p += 128) {
    a = _mm256_add_epi64(a, Sad32(p));
    b = _mm256_add_epi64(b, Sad32(p + 32));
    c = _mm256_add_epi64(c, Sad32(p + 64));
    d = _mm256_add_epi64(d, Sad32(p + 96));
  }
  for (; end - p >= 32; p += 32) a = _mm256_add_epi64(a, Sad32(p));
  const __m256i all = _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d));
  return SumLanes(all) + ByteSumScalar(p, static_cast<std::size_t>(end - p));
}

__attribute__((target("avx2"))) std::size_t FormDataRecordAvx2(std::uint32_t address,
                                                                const std::uint8_t* data,
                                                                std::size_t size, char* out,
                                                                std::uint32_t& sum) {
  using namespace record_vectors;
  if (size != kMaxRecordData) return FormDataRecordScalar(address, data, size, out, sum);
  unsigned byte_sum = 0;
  std::uint32_t char_sum = 0;
  char* p = PutRecordStart(out, address, static_cast<std::uint8_t>(size + 5), byte_sum, char_sum);
  __m256i digit_sums = _mm256_setzero_si256();
  byte_sum += Encode32Bytes(data, p, digit_sums);
  byte_sum += Encode32Bytes(data + 32, p + 64, digit_sums);
  char_sum += static_cast<std::uint32_t>(SumLanes(digit_sums));
  p = PutRecordEnd(p + 128, byte_sum, char_sum);
  sum += char_sum;
  return static_cast<std::size_t>(p - out);
}

__attribute__((target("avx2"))) std::uint64_t EncodeHexBytesAvx2(const std::uint8_t* data, std::size_t size,
                                                                char* out) {
  using namespace record_vectors;
  // Only the byte sum is wanted; the digit sums go unread.
  __m256i digit_sums = _mm256_setzero_si256();
  std::uint64_t sum = 0;
  std::size_t done = 0;
  for (; size - done >= 32; done += 32) sum += Encode32Bytes(data + done, out + 2 * done, digit_sums);
  return sum + EncodeHexBytesScalar(data + done, size - done, out + 2 * done);
}

namespace {

std::uint64_t LaneSum(__m128i sums) {
  std::uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
  return lanes[0] + lanes[1];
}

}  // namespace

std::size_t SumHexPairsWide(const unsigned char* hex, std::size_t pairs, std::uint64_t& sum) {
  std::size_t done = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i five = _mm_set1_epi8(5);
  const __m128i ten = _mm_set1_epi8(10);
  const __m128i digit_zero = _mm_set1_epi8('0');
  const __m128i letter_a = _mm_set1_epi8('a');
  const __m128i lower_case = _mm_set1_epi8(0x20);
  const __m128i first_digits = _mm_set1_epi16(0x00FF);
  __m128i sums = zero;
  for (; pairs - done >= 8; done += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex + 2 * done));
    const __m128i digit = _mm_sub_epi8(v, digit_zero);
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit);
    // Only A-F and a-f land on a-f when the case bit is set.
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, lower_case), letter_a);
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, five), letter);
    if (_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) != 0xFFFF) break;
    const __m128i value = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                       _mm_and_si128(is_letter, _mm_add_epi8(letter, ten)));
    // Each 16-bit lane holds one pair, its first digit in the low byte.
    const __m128i bytes = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, first_digits), 4),
                                       _mm_srli_epi16(value, 8));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
  }
  sum += LaneSum(sums);
  return done;
}

}  // namespace vexmora

#endif
