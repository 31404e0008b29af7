// The choice of path, made once as the program starts: the vector paths where the CPU has
// AVX2, else the scalar ones; a target without x86 vectors has the scalar paths alone.
#include <cstddef>
#include <cstdint>

#include "conversion/format/record_kernels.h"
#include "conversion/format/record_vectors.h"
#include "conversion/format/records.h"

namespace vexmora {

#if defined(VEXMORA_X86_VECTORS)

bool HasAvx2() noexcept {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

#else

bool HasAvx2() noexcept { return false; }
void DecodeHexPairsAvx2(const char* hex, std::size_t pairs, std::uint8_t* out) {
  DecodeHexPairsScalar(hex, pairs, out);
}
Record64Run DecodeRecord64RunAvx2(const char* text, std::size_t size, std::size_t max_records,
                                  std::uint8_t* out) {
  return DecodeRecord64RunScalar(text, size, max_records, out);
}
bool DecodeRecord64Avx2(const char* line, std::uint8_t* out) {
  return DecodeRecord64Scalar(line, out);
}
std::size_t FormDataRecordAvx2(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                               char* out, std::uint32_t& sum) {
  return FormDataRecordScalar(address, data, size, out, sum);
}
bool IsSoundRecord64Avx2(const char* line) { return IsSoundRecord64Scalar(line); }
bool IsHexRecord64Avx2(const char* line) { return IsHexRecord64Scalar(line); }
bool AllHexDigitsAvx2(const char* text, std::size_t size) { return AllHexDigitsScalar(text, size); }
SameRecordRun SameDataRecordRunAvx2(const char* a, std::size_t a_size, const char* b,
                                    std::size_t b_size) {
  return SameDataRecordRunScalar(a, a_size, b, b_size);
}
std::uint64_t ByteSumAvx2(const char* bytes, std::size_t size) {
  return ByteSumScalar(bytes, size);
}
std::uint64_t EncodeHexBytesAvx2(const std::uint8_t* data, std::size_t size, char* out) {
  return EncodeHexBytesScalar(data, size, out);
}
std::size_t SumHexPairsWide(const unsigned char*, std::size_t, std::uint64_t&) { return 0; }

#endif

namespace {

// Each path is chosen once, as the program starts, so a record costs one indirect jump:
// no guard of a local static to test. Nothing calls these before main().
const auto kDecodeHexPairs = HasAvx2() ? DecodeHexPairsAvx2 : DecodeHexPairsScalar;
const auto kDecodeRecord64Run = HasAvx2() ? DecodeRecord64RunAvx2 : DecodeRecord64RunScalar;
const auto kIsSoundRecord64 = HasAvx2() ? IsSoundRecord64Avx2 : IsSoundRecord64Scalar;
const auto kIsHexRecord64 = HasAvx2() ? IsHexRecord64Avx2 : IsHexRecord64Scalar;
const auto kAllHexDigits = HasAvx2() ? AllHexDigitsAvx2 : AllHexDigitsScalar;
const auto kByteSum = HasAvx2() ? ByteSumAvx2 : ByteSumScalar;
const auto kEncodeHexBytes = HasAvx2() ? EncodeHexBytesAvx2 : EncodeHexBytesScalar;
const auto kDecodeRecord64 = HasAvx2() ? DecodeRecord64Avx2 : DecodeRecord64Scalar;
const auto kFormDataRecord = HasAvx2() ? FormDataRecordAvx2 : FormDataRecordScalar;
const auto kSameDataRecordRun = HasAvx2() ? SameDataRecordRunAvx2 : SameDataRecordRunScalar;

}  // namespace

void DecodeHexPairs(const char* hex, std::size_t pairs, std::uint8_t* out) {
  kDecodeHexPairs(hex, pairs, out);
}

Record64Run DecodeRecord64Run(const char* text, std::size_t size, std::size_t max_records,
                              std::uint8_t* out) {
  return kDecodeRecord64Run(text, size, max_records, out);
}

bool IsSoundRecord64(const char* line) { return kIsSoundRecord64(line); }
bool IsHexRecord64(const char* line) { return kIsHexRecord64(line); }
bool AllHexDigits(const char* text, std::size_t size) { return kAllHexDigits(text, size); }

bool DecodeRecord64(const char* line, std::uint8_t* out) { return kDecodeRecord64(line, out); }

SameRecordRun SameDataRecordRun(const char* a, std::size_t a_size, const char* b,
                                std::size_t b_size) {
  return kSameDataRecordRun(a, a_size, b, b_size);
}

std::uint64_t ByteSum(const char* bytes, std::size_t size) { return kByteSum(bytes, size); }

std::uint64_t EncodeHexBytes(const std::uint8_t* data, std::size_t size, char* out) {
  return kEncodeHexBytes(data, size, out);
}

std::size_t FormDataRecord(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                           char* out, std::uint32_t& sum) {
  return kFormDataRecord(address, data, size, out, sum);
}

}  // namespace vexmora
