// The AVX2 paths, the SSE2 hex-pair sum, and the choice of path made once as the program
// starts: the one place that asks whether this target has x86 vectors.
#include <cstddef>
#include <cstdint>

#include "conversion/format/record_kernels.h"
#include "conversion/format/records.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEXMORA_X86_VECTORS 1
#include <immintrin.h>
#endif

namespace vexmora {

#if defined(VEXMORA_X86_VECTORS)

bool HasAvx2() noexcept {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

namespace {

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

__attribute__((target("avx2"))) inline unsigned SumBytes(__m256i sums) {
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<unsigned>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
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
  return SumBytes(_mm256_sad_epu8(bytes, zero));
}

}  // namespace

__attribute__((target("avx2"))) void DecodeHexPairsAvx2(const char* hex, std::size_t pairs,
                                                         std::uint8_t* out) {
  for (; pairs >= 32; pairs -= 32, hex += 64, out += 32) {
    // The scalar path finds the first bad pair and fails with its text.
    if (!Decode32Pairs(hex, out)) break;
  }
  DecodeHexPairsScalar(hex, pairs, out);
}

__attribute__((target("avx2"))) bool DecodeFullDataRecordAvx2(const char* line, std::uint8_t* out) {
  if (line[0] != 'S' || line[1] != '3') return false;
  // Characters 0-31 and 110-141 hold the count, address and checksum digits.
  __m256i ok = _mm256_set1_epi8(-1);
  HexValues32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line)), ok);
  const unsigned head = static_cast<unsigned>(_mm256_movemask_epi8(ok));
  ok = _mm256_set1_epi8(-1);
  HexValues32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 110)), ok);
  const unsigned tail = static_cast<unsigned>(_mm256_movemask_epi8(ok));
  constexpr unsigned kHeadDigits = 0xFFCu;  // characters 2-11
  // Both halves are decoded unconditionally; a branch between them costs more than it saves.
  const bool first_ok = Decode32Pairs(line + kDataOffset, out);
  const bool second_ok = Decode32Pairs(line + kDataOffset + 64, out + 32);
  return first_ok && second_ok && (head & kHeadDigits) == kHeadDigits && tail == 0xFFFFFFFFu;
}

__attribute__((target("avx2"))) FullRecordRun DecodeFullDataRecordsAvx2(const char* text,
                                                                         std::size_t size,
                                                                         std::size_t max_records,
                                                                         std::uint8_t* out) {
  // Characters 128-141 in the tail's load, which starts at 110.
  const __m256i last_14 = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  // In the head's pairs, bytes 4, 6, 8 and 10 hold the address, first byte first.
  const __m128i address_bytes =
      _mm_setr_epi8(10, 8, 6, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  constexpr unsigned kHeadDigits = 0xFFCu;  // characters 2-11
  __m256i sums = _mm256_setzero_si256();
  std::uint64_t line_end_sum = 0;
  std::uint64_t next = 0;
  std::size_t records = 0;
  std::size_t length = 0;
  std::size_t last = 0;
  std::uint32_t first_address = 0;
  while (records < max_records && size - length >= kMaxDataRecordSize) {
    const char* line = text + length;
    const std::size_t line_size = FullRecordLineSize(line);
    if (line_size == 0 || line[0] != 'S' || line[1] != '3') break;
    // Characters 0-31 and 110-141 hold the count, address and checksum digits.
    __m256i ok = _mm256_set1_epi8(-1);
    const __m256i head_values = HexValues32(Load32(line), ok);
    const unsigned head = static_cast<unsigned>(_mm256_movemask_epi8(ok));
    ok = _mm256_set1_epi8(-1);
    const __m256i tail_chars = Load32(line + 110);
    HexValues32(tail_chars, ok);
    const unsigned tail = static_cast<unsigned>(_mm256_movemask_epi8(ok));
    std::uint8_t* const record_out = out + records * kMaxRecordData;
    // Both halves are decoded unconditionally; a branch between them costs more than it saves.
    const bool first_ok = Decode32Pairs(line + kDataOffset, record_out);
    const bool second_ok = Decode32Pairs(line + kDataOffset + 64, record_out + 32);
    if (!(first_ok && second_ok && (head & kHeadDigits) == kHeadDigits && tail == 0xFFFFFFFFu)) break;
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
    line_end_sum += line_size == kFullDataRecordLength + 2 ? '\r' + '\n'
                                                           : static_cast<unsigned char>(line[kFullDataRecordLength]);
    last = length;
    length += line_size;
    ++records;
  }
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  FullRecordRun run;
  run.records = records;
  run.length = length;
  run.last = last;
  run.first_address = first_address;
  run.char_sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1)) +
                 line_end_sum;
  return run;
}

__attribute__((target("avx2"))) bool IsSoundFullDataRecordAvx2(const char* line) {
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

namespace {

// 0xFF in each lane that holds a CR, an LF or a 0x1A.
__attribute__((target("avx2"))) inline __m256i LineEnds32(const char* at) {
  const __m256i v = Load32(at);
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')),
                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x1A)));
}

}  // namespace

__attribute__((target("avx2"))) bool IsFullDataRecordLineAvx2(const char* line) {
  if (line[0] != 'S' || line[1] != '3') return false;
  const __m256i ends = _mm256_or_si256(
      _mm256_or_si256(_mm256_or_si256(LineEnds32(line), LineEnds32(line + 32)),
                      _mm256_or_si256(LineEnds32(line + 64), LineEnds32(line + 96))),
      LineEnds32(line + 110));
  return _mm256_testz_si256(ends, ends) != 0;
}

namespace {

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

}  // namespace

// 32 characters at a time, the rest one by one.
__attribute__((target("avx2"))) bool AllHexDigitsAvx2(const char* text, std::size_t size) {
  __m256i digits = _mm256_set1_epi8(-1);
  std::size_t i = 0;
  for (; size - i >= 32; i += 32) digits = _mm256_and_si256(digits, HexDigits32(Load32(text + i)));
  return _mm256_movemask_epi8(digits) == -1 && AllHexDigitsScalar(text + i, size - i);
}

// Characters 0-31, 32-63, 64-95, 96-127 and 110-141: all hex digits but "S3".
__attribute__((target("avx2"))) bool IsHexFullDataRecordAvx2(const char* line) {
  if (line[0] != 'S' || line[1] != '3') return false;
  const __m256i type = _mm256_setr_epi8(-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i digits = _mm256_and_si256(
      _mm256_and_si256(_mm256_or_si256(HexDigits32(Load32(line)), type), HexDigits32(Load32(line + 32))),
      _mm256_and_si256(_mm256_and_si256(HexDigits32(Load32(line + 64)), HexDigits32(Load32(line + 96))),
                       HexDigits32(Load32(line + 110))));
  return _mm256_movemask_epi8(digits) == -1;
}

// One pass per pair of lines, from five loads of each (0-31, 32-63, 64-95, 96-127,
// 112-143): the two compared, the first one's digits checked and its bytes summed.
__attribute__((target("avx2"))) SameRecordRun SameDataRecordRunAvx2(const char* a,
                                                                     std::size_t a_size,
                                                                     const char* b,
                                                                     std::size_t b_size) {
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
    const std::size_t length_a = crlf_a == 3u ? kFullDataRecordLength + 2 : FullRecordLineSize(line);
    const std::size_t length_b = crlf_b == 3u ? kFullDataRecordLength + 2 : FullRecordLineSize(other);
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
    const std::uint32_t address = EightHexDigitsValue(line + 4);
    if (!RecordFollows(records, first_address, address)) break;
    if (records == 0) first_address = address;
    text_sums = _mm256_add_epi64(text_sums, line_sums);
    end_sum_a += FullRecordLineEndSum(line, length_a);
    end_sum_b += FullRecordLineEndSum(other, length_b);
    same_ends = same_ends && length_a == length_b &&
                line[kFullDataRecordLength] == other[kFullDataRecordLength];
    at_a += length_a;
    at_b += length_b;
    ++records;
  }
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(text_sums), _mm256_extracti128_si256(text_sums, 1));
  const auto text = static_cast<std::uint64_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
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
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
  const auto sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
  return sum + ByteSumScalar(p, static_cast<std::size_t>(end - p));
}

__attribute__((target("avx2"))) std::size_t FormDataRecordAvx2(std::uint32_t address,
                                                                const std::uint8_t* data,
                                                                std::size_t size, char* out,
                                                                std::uint32_t& sum) {
  if (size != kMaxRecordData) return FormDataRecordScalar(address, data, size, out, sum);
  unsigned byte_sum = 0;
  std::uint32_t char_sum = 0;
  char* p = PutRecordStart(out, address, static_cast<std::uint8_t>(size + 5), byte_sum, char_sum);
  __m256i digit_sums = _mm256_setzero_si256();
  byte_sum += Encode32Bytes(data, p, digit_sums);
  byte_sum += Encode32Bytes(data + 32, p + 64, digit_sums);
  char_sum += SumBytes(digit_sums);
  p = PutRecordEnd(p + 128, byte_sum, char_sum);
  sum += char_sum;
  return static_cast<std::size_t>(p - out);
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

#else

bool HasAvx2() noexcept { return false; }
void DecodeHexPairsAvx2(const char* hex, std::size_t pairs, std::uint8_t* out) {
  DecodeHexPairsScalar(hex, pairs, out);
}
FullRecordRun DecodeFullDataRecordsAvx2(const char* text, std::size_t size,
                                        std::size_t max_records, std::uint8_t* out) {
  return DecodeFullDataRecordsScalar(text, size, max_records, out);
}
bool DecodeFullDataRecordAvx2(const char* line, std::uint8_t* out) {
  return DecodeFullDataRecordScalar(line, out);
}
std::size_t FormDataRecordAvx2(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                               char* out, std::uint32_t& sum) {
  return FormDataRecordScalar(address, data, size, out, sum);
}
bool IsSoundFullDataRecordAvx2(const char* line) { return IsSoundFullDataRecordScalar(line); }
bool IsFullDataRecordLineAvx2(const char* line) { return IsFullDataRecordLineScalar(line); }
bool IsHexFullDataRecordAvx2(const char* line) { return IsHexFullDataRecordScalar(line); }
bool AllHexDigitsAvx2(const char* text, std::size_t size) { return AllHexDigitsScalar(text, size); }
SameRecordRun SameDataRecordRunAvx2(const char* a, std::size_t a_size, const char* b,
                                    std::size_t b_size) {
  return SameDataRecordRunScalar(a, a_size, b, b_size);
}
std::uint64_t ByteSumAvx2(const char* bytes, std::size_t size) {
  return ByteSumScalar(bytes, size);
}
std::size_t SumHexPairsWide(const unsigned char*, std::size_t, std::uint64_t&) { return 0; }

#endif

namespace {

// Each path is chosen once, as the program starts, so a record costs one indirect jump:
// no guard of a local static to test. Nothing calls these before main().
const auto kDecodeHexPairs = HasAvx2() ? DecodeHexPairsAvx2 : DecodeHexPairsScalar;
const auto kDecodeFullDataRecords =
    HasAvx2() ? DecodeFullDataRecordsAvx2 : DecodeFullDataRecordsScalar;
const auto kIsSoundFullDataRecord = HasAvx2() ? IsSoundFullDataRecordAvx2 : IsSoundFullDataRecordScalar;
const auto kIsFullDataRecordLine = HasAvx2() ? IsFullDataRecordLineAvx2 : IsFullDataRecordLineScalar;
const auto kIsHexFullDataRecord = HasAvx2() ? IsHexFullDataRecordAvx2 : IsHexFullDataRecordScalar;
const auto kAllHexDigits = HasAvx2() ? AllHexDigitsAvx2 : AllHexDigitsScalar;
const auto kByteSum = HasAvx2() ? ByteSumAvx2 : ByteSumScalar;
const auto kDecodeFullDataRecord = HasAvx2() ? DecodeFullDataRecordAvx2 : DecodeFullDataRecordScalar;
const auto kFormDataRecord = HasAvx2() ? FormDataRecordAvx2 : FormDataRecordScalar;
const auto kSameDataRecordRun = HasAvx2() ? SameDataRecordRunAvx2 : SameDataRecordRunScalar;

}  // namespace

void DecodeHexPairs(const char* hex, std::size_t pairs, std::uint8_t* out) {
  kDecodeHexPairs(hex, pairs, out);
}

FullRecordRun DecodeFullDataRecords(const char* text, std::size_t size, std::size_t max_records,
                                    std::uint8_t* out) {
  return kDecodeFullDataRecords(text, size, max_records, out);
}

bool IsSoundFullDataRecord(const char* line) { return kIsSoundFullDataRecord(line); }

bool IsFullDataRecordLine(const char* line) { return kIsFullDataRecordLine(line); }
bool IsHexFullDataRecord(const char* line) { return kIsHexFullDataRecord(line); }
bool AllHexDigits(const char* text, std::size_t size) { return kAllHexDigits(text, size); }

bool DecodeFullDataRecord(const char* line, std::uint8_t* out) { return kDecodeFullDataRecord(line, out); }

SameRecordRun SameDataRecordRun(const char* a, std::size_t a_size, const char* b,
                                std::size_t b_size) {
  return kSameDataRecordRun(a, a_size, b, b_size);
}

std::uint64_t ByteSum(const char* bytes, std::size_t size) { return kByteSum(bytes, size); }

std::size_t FormDataRecord(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                           char* out, std::uint32_t& sum) {
  return kFormDataRecord(address, data, size, out, sum);
}

}  // namespace vexmora
