// The scalar paths; the vector paths are in record_kernels_avx2.cc, the choice of path in
// record_paths.cc.
#include "conversion/format/records.h"

#include <cstring>

#include "conversion/format/record_kernels.h"

namespace vexmora {

std::string NotAnIntegerMessage(std::string_view text) {
  std::string message = "'$";
  message.append(text);
  message += "' is not a valid integer value";
  return message;
}

void ThrowNotAnInteger(std::string_view text) { throw TextError(NotAnIntegerMessage(text)); }

void PlaceBadDigit(TextError& error, const char* hex, std::size_t size, std::uint64_t column) noexcept {
  if (error.place().column != 0) return;
  for (std::size_t i = 0; i < size; ++i) {
    if (kHexValue[static_cast<unsigned char>(hex[i])] == 0xFF) {
      error.set_column(column + i + 1, hex[i]);
      return;
    }
  }
}

std::string HexBytes(std::string_view bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (unsigned char c : bytes) text.append(&kHexPairs[2 * c], 2);
  return text;
}

std::string RecordChecksum(std::string_view hex_text) {
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < hex_text.size(); i += 2) sum += PairValue(hex_text.data() + i);
  const auto checksum = static_cast<std::uint8_t>(255 - (sum & 0xFF));
  return std::string(&kHexPairs[2 * checksum], 2);
}

std::size_t FormDataRecordScalar(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                                 char* out, std::uint32_t& sum) {
  unsigned byte_sum = 0;
  std::uint32_t char_sum = 0;
  char* p = PutRecordStart(out, address, static_cast<std::uint8_t>(size + 5), byte_sum, char_sum);
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    p = PutByte(p, b);
    byte_sum += b;
    char_sum += kDigitSums[b];
  }
  p = PutRecordEnd(p, byte_sum, char_sum);
  sum += char_sum;
  return static_cast<std::size_t>(p - out);
}

std::string FormGroupEndRecord(std::string_view entry_address) {
  std::string fields = "05";
  fields.append(entry_address);
  return "S7" + fields + RecordChecksum(fields) + "\r\n";
}

bool ParseHexDigits(std::string_view text, std::uint32_t& value) {
  value = 0;
  for (char c : text) {
    const std::uint8_t digit = kHexValue[static_cast<unsigned char>(c)];
    if (digit == 0xFF) return false;
    value = value << 4 | digit;
  }
  return true;
}

std::string HexDigits(std::uint64_t value, int digits) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0 || static_cast<int>(text.size()) < digits);
  return text;
}

std::string FormChecksumRecord(std::uint32_t running_sum) {
  const auto sum16 = static_cast<std::uint16_t>(running_sum);
  std::string fields(kChecksumRecordStart.substr(2));
  fields.append(&kHexPairs[2 * (sum16 >> 8)], 2);
  fields.append(&kHexPairs[2 * (sum16 & 0xFF)], 2);
  return "S7" + fields + RecordChecksum(fields);
}

bool DecodeRecord64Scalar(const char* line, std::uint8_t* out) {
  if (!IsHexRecord64Scalar(line)) return false;
  const char* hex = line + kDataOffset;
  for (std::size_t i = 0; i < kMaxRecordData; ++i) {
    out[i] = static_cast<std::uint8_t>(kHexValue[static_cast<unsigned char>(hex[2 * i])] << 4 |
                                       kHexValue[static_cast<unsigned char>(hex[2 * i + 1])]);
  }
  return true;
}

Record64Run DecodeRecord64RunScalar(const char* text, std::size_t size, std::size_t max_records,
                                    std::uint8_t* out) {
  Record64Run run;
  std::uint64_t next = 0;
  while (run.records < max_records && size - run.length >= kMaxDataRecordSize) {
    const char* line = text + run.length;
    const std::size_t line_size = Record64LineSize(line);
    if (line_size == 0 || !DecodeRecord64Scalar(line, out + run.records * kMaxRecordData)) break;
    const std::uint32_t address = EightHexDigitsValue(line + kAddressOffset);
    if ((run.records > 0 && address != next) || address > kAddressSpace - kMaxRecordData) break;
    if (run.records == 0) run.first_address = address;
    next = std::uint64_t{address} + kMaxRecordData;
    run.char_sum += ByteSumScalar(line, line_size);
    run.last = run.length;
    run.length += line_size;
    ++run.records;
  }
  return run;
}

bool IsSoundRecord64Scalar(const char* line) {
  if (line[0] != 'S' || line[1] != '3' || line[2] != '4' || line[3] != '5') return false;
  std::uint8_t bad = 0;
  unsigned sum = 0;
  for (std::size_t i = 2; i < kRecord64Length; i += 2) {
    const std::uint8_t hi = kHexValue[static_cast<unsigned char>(line[i])];
    const std::uint8_t lo = kHexValue[static_cast<unsigned char>(line[i + 1])];
    bad |= hi | lo;
    sum += static_cast<unsigned>(hi << 4 | lo);
  }
  // The checksum byte makes the sum of all bytes after the type 0xFF in its low byte.
  return (bad & 0xF0) == 0 && (sum & 0xFF) == 0xFF;
}

bool AllHexDigitsScalar(const char* text, std::size_t size) {
  unsigned char seen = 0;
  for (std::size_t i = 0; i < size; ++i) seen |= kHexValue[static_cast<unsigned char>(text[i])];
  return (seen & 0xF0) == 0;
}

bool IsHexRecord64Scalar(const char* line) {
  if (line[0] != 'S' || line[1] != '3') return false;
  std::uint8_t bad = 0;
  for (std::size_t i = 2; i < kRecord64Length; ++i) {
    bad |= kHexValue[static_cast<unsigned char>(line[i])];
  }
  return (bad & 0xF0) == 0;
}

SameRecordRun SameDataRecordRunScalar(const char* a, std::size_t a_size, const char* b,
                                      std::size_t b_size) {
  SameRecordRun run;
  while (a_size - run.a_bytes >= kMaxDataRecordSize && b_size - run.b_bytes >= kMaxDataRecordSize) {
    const char* const line_a = a + run.a_bytes;
    const char* const line_b = b + run.b_bytes;
    const std::size_t length_a = Record64LineSize(line_a);
    const std::size_t length_b = Record64LineSize(line_b);
    if (length_a == 0 || length_b == 0 ||
        std::memcmp(line_a, line_b, kRecord64Length) != 0 ||
        !IsHexRecord64Scalar(line_a)) {
      break;
    }
    const std::uint32_t address = EightHexDigitsValue(line_a + kAddressOffset);
    if (!RecordFollows(run.records, run.first_address, address)) break;
    if (run.records == 0) run.first_address = address;
    const std::uint64_t text = ByteSumScalar(line_a, kRecord64Length);
    run.a_sum += text + Record64LineEndSum(line_a, length_a);
    run.b_sum += text + Record64LineEndSum(line_b, length_b);
    run.same_line_ends = run.same_line_ends && length_a == length_b &&
                         line_a[kRecord64Length] == line_b[kRecord64Length];
    run.a_bytes += length_a;
    run.b_bytes += length_b;
    ++run.records;
  }
  return run;
}

}  // namespace vexmora
