// One algorithm's value over bytes given a piece at a time: each by a well-kept library
// (zlib's CRC-32, Boost's CRCs, the system's SHA-256), the byte sums by a loop of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include <boost/crc.hpp>

#include "conversion/digest/algorithms.h"

namespace vexmora {

namespace digest_internal {
// The system's SHA-256, one half per platform.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const std::uint8_t* bytes, std::size_t size);
  void Finish(std::uint8_t out[32]);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

using Crc32c = boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true>;
using Crc16CcittFalse = boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false>;
using Crc16Xmodem = boost::crc_optimal<16, 0x1021, 0, 0, false, false>;
using Crc16Modbus = boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true>;
}  // namespace digest_internal

class Digest {
 public:
  explicit Digest(Algorithm algorithm);
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  ~Digest();

  Algorithm algorithm() const noexcept { return algorithm_; }
  void Update(std::span<const std::uint8_t> bytes);
  // `count` bytes of the one value `byte`, as fill between records.
  void UpdateFill(std::uint8_t byte, std::uint64_t count);
  // The value over every byte given; once.
  DigestValue Finish();

 private:
  Algorithm algorithm_;
  std::uint64_t value_ = 0;  // CRC-32's running value, or a sum
  std::variant<std::monostate, digest_internal::Crc32c, digest_internal::Crc16CcittFalse,
               digest_internal::Crc16Xmodem, digest_internal::Crc16Modbus>
      crc_;
  std::unique_ptr<digest_internal::Sha256> sha_;
};

// One algorithm over `bytes` whole.
DigestValue DigestOf(Algorithm algorithm, std::span<const std::uint8_t> bytes);

}  // namespace vexmora
