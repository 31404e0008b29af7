/*
 * Keeps one constant table of algorithms and answers from it: a row is found by enumerator or by
 * name, and values are turned into hex text and back. The size in a row sets how many digits
 * ParseValue accepts, and Digest::Finish takes the width of its results from the same place.
 * Nothing here changes after start-up, so the calls need no order.
 */
#include "conversion/digest/algorithms.h"

#include <algorithm>
#include <cctype>

namespace vexmora {
namespace {

// The check text's digits are the bytes 49 to 57, which add up to 477, or 0x1DD; the three sums'
// check values are that number cut or padded to their width.
constexpr AlgorithmInfo kAlgorithms[] = {
    {Algorithm::kCrc32, "CRC-32/ISO-HDLC", "CRC-32 CRC32 CRC-32/ADCCP CRC-32/V-42 CRC-32/XZ PKZIP", 4, "CBF43926"},
    {Algorithm::kCrc32c, "CRC-32/ISCSI", "CRC-32C CRC32C CRC-32/BASE91-C CRC-32/CASTAGNOLI CRC-32/INTERLAKEN", 4,
     "E3069283"},
    {Algorithm::kCrc16CcittFalse, "CRC-16/IBM-3740", "CRC-16/CCITT-FALSE CRC-16/AUTOSAR", 2, "29B1"},
    {Algorithm::kCrc16Xmodem, "CRC-16/XMODEM", "CRC-16/ACORN CRC-16/LTE CRC-16/V-41-MSB XMODEM ZMODEM", 2, "31C3"},
    {Algorithm::kCrc16Modbus, "CRC-16/MODBUS", "MODBUS", 2, "4B37"},
    {Algorithm::kSum8, "SUM-8", "SUM8", 1, "DD"},
    {Algorithm::kSum16, "SUM-16", "SUM16", 2, "01DD"},
    {Algorithm::kSum32, "SUM-32", "SUM32", 4, "000001DD"},
    {Algorithm::kSha256, "SHA-256", "SHA256",  32, "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
};

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // toupper is undefined for a negative char, so each is cast first.
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool DigestValue::operator==(const DigestValue& other) const noexcept {
  return size == other.size && std::equal(bytes, bytes + size, other.bytes);
}

std::span<const AlgorithmInfo> Algorithms() { return kAlgorithms; }

const AlgorithmInfo& InfoOf(Algorithm algorithm) {
  // Each enumerator needs a row in the table: without one the search returns the end, which must
  // not be dereferenced.
  return *std::find_if(std::begin(kAlgorithms), std::end(kAlgorithms),
                       [algorithm](const AlgorithmInfo& info) { return info.algorithm == algorithm; });
}

std::optional<Algorithm> AlgorithmNamed(std::string_view name) {
  for (const AlgorithmInfo& info : kAlgorithms) {
    if (SameName(name, info.name)) return info.algorithm;
    for (std::string_view rest = info.aliases; !rest.empty();) {
      const std::size_t space = rest.find(' ');
      // At the last alias `space` is npos, and substr then takes the whole rest.
      if (SameName(name, rest.substr(0, space))) return info.algorithm;
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
  }
  return std::nullopt;
}

std::string HexOf(Algorithm algorithm, const DigestValue& value) {
  const char* const digits = algorithm == Algorithm::kSha256 ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * value.size);
  for (std::size_t i = 0; i < value.size; ++i) {
    text += digits[value.bytes[i] >> 4];
    text += digits[value.bytes[i] & 0xF];
  }
  return text;
}

std::optional<DigestValue> ParseValue(Algorithm algorithm, std::string_view text) {
  DigestValue value;
  value.size = InfoOf(algorithm).size;
  // The exact length keeps both reads below in range; for a CRC-16, "29B1" passes and "0x29B1"
  // does not.
  if (text.size() != 2 * value.size) return std::nullopt;
  for (std::size_t i = 0; i < value.size; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    value.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return value;
}

}  // namespace vexmora
