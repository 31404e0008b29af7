// The checks firmware carries over its image: CRCs by the catalogue of parametrised CRC
// algorithms, byte sums, and SHA-256, each with its name, its width and its check value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexmora {

enum class Algorithm {
  kCrc32,            // CRC-32/ISO-HDLC: zlib's, Ethernet's
  kCrc32c,           // CRC-32/ISCSI
  kCrc16CcittFalse,  // CRC-16/IBM-3740
  kCrc16Xmodem,
  kCrc16Modbus,
  kSum8,  // the bytes added up, modulo 2 to the width
  kSum16,
  kSum32,
  kSha256,
};

struct AlgorithmInfo {
  Algorithm algorithm;
  std::string_view name;     // as the catalogue names it, or the digest's standard name
  std::string_view aliases;  // other names it goes by, ' ' between
  std::size_t size;          // bytes of its value
  std::string_view check;    // its value over the nine bytes "123456789", in hex
};

std::span<const AlgorithmInfo> Algorithms();
const AlgorithmInfo& InfoOf(Algorithm algorithm);
// By its name or an alias, any letter case; nothing for a name no algorithm has.
std::optional<Algorithm> AlgorithmNamed(std::string_view name);

// A value as firmware stores it, most significant byte first (a digest in its own order).
struct DigestValue {
  std::uint8_t bytes[32] = {};
  std::size_t size = 0;

  std::span<const std::uint8_t> view() const noexcept { return {bytes, size}; }
  bool operator==(const DigestValue& other) const noexcept;
};

// A CRC or sum in upper-case hex, as addresses are written; a digest in lower case, as the
// system's sum tools print it, so the two can be compared by eye.
std::string HexOf(Algorithm algorithm, const DigestValue& value);
// The value of `text`, as HexOf writes it (either case); nothing where it is not one.
std::optional<DigestValue> ParseValue(Algorithm algorithm, std::string_view text);

}  // namespace vexmora
