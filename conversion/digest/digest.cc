/*
 * Computes one algorithm's value over bytes fed in pieces. The constructor sets up the state the
 * algorithm needs: an engine in crc_ or a hash behind sha_, while CRC-32 and the sums run in
 * value_ from zero. Updates then add to that state, fill bytes taking the same path as data, and
 * Finish turns it into a value as wide as InfoOf says. Where the input is cut makes no difference
 * to the result, but the order of the pieces does for the CRCs and SHA-256.
 */
#include "conversion/digest/digest.h"

#include <zlib.h>

#include <limits>

namespace vexmora {
namespace {

// Big-endian, `size` bytes of `value`.
DigestValue ValueOf(std::uint64_t value, std::size_t size) {
  DigestValue out;
  out.size = size;
  // The shift starts at the highest byte kept and anything above it falls away, which is what
  // reduces a sum to its width: 0x1DD gives DD in one byte, 01 DD in two.
  for (std::size_t i = 0; i < size; ++i) out.bytes[i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
  return out;
}

std::uint64_t ByteSum(const std::uint8_t* bytes, std::size_t size) {
  // Eight lanes the compiler keeps in vector registers; no lane can overflow.
  std::uint64_t lanes[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    for (std::size_t lane = 0; lane < 8; ++lane) lanes[lane] += bytes[i + lane];
  }
  std::uint64_t sum = 0;
  // Up to seven bytes are left after the whole groups of eight.
  for (; i < size; ++i) sum += bytes[i];
  for (const std::uint64_t lane : lanes) sum += lane;
  return sum;
}

// zlib counts in unsigned int pieces.
std::uint64_t Crc32(std::uint64_t crc, const std::uint8_t* bytes, std::size_t size) {
  // Half of uInt's range, 2^31 where uInt has 32 bits, so narrowing a piece's length loses
  // nothing.
  constexpr std::size_t kMost = std::numeric_limits<uInt>::max() / 2 + 1;
  while (size > 0) {
    const std::size_t piece = size < kMost ? size : kMost;
    crc = crc32(static_cast<uLong>(crc), bytes, static_cast<uInt>(piece));
    bytes += piece;
    size -= piece;
  }
  return crc;
}

}  // namespace

Digest::Digest(Algorithm algorithm) : algorithm_(algorithm) {
  switch (algorithm) {
    case Algorithm::kCrc32c:
      crc_.emplace<digest_internal::Crc32c>();
      break;
    case Algorithm::kCrc16CcittFalse:
      crc_.emplace<digest_internal::Crc16CcittFalse>();
      break;
    case Algorithm::kCrc16Xmodem:
      crc_.emplace<digest_internal::Crc16Xmodem>();
      break;
    case Algorithm::kCrc16Modbus:
      crc_.emplace<digest_internal::Crc16Modbus>();
      break;
    case Algorithm::kSha256:
      sha_ = std::make_unique<digest_internal::Sha256>();
      break;
    case Algorithm::kCrc32:
    case Algorithm::kSum8:
    case Algorithm::kSum16:
    case Algorithm::kSum32:
      break;
  }
}

// Moving takes the hash along: a moved-from SHA-256 digest has a null sha_, so it must be assigned
// to before it is fed or finished again.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::Update(std::span<const std::uint8_t> bytes) {
  // An empty span may hold a null pointer, which the libraries then never see.
  if (bytes.empty()) return;
  switch (algorithm_) {
    case Algorithm::kCrc32:
      value_ = Crc32(value_, bytes.data(), bytes.size());
      return;
    case Algorithm::kSum8:
    case Algorithm::kSum16:
    case Algorithm::kSum32:
      value_ += ByteSum(bytes.data(), bytes.size());
      return;
    case Algorithm::kSha256:
      sha_->Update(bytes.data(), bytes.size());
      return;
    default:
      std::visit(
          [&bytes](auto& crc) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(crc)>, std::monostate>) {
              crc.process_bytes(bytes.data(), bytes.size());
            }
          },
          crc_);
  }
}

void Digest::UpdateFill(std::uint8_t byte, std::uint64_t count) {
  if (count == 0) return;
  std::uint8_t block[4096];
  std::fill(std::begin(block), std::end(block), byte);
  while (count > 0) {
    const std::size_t piece = count < sizeof block ? static_cast<std::size_t>(count) : sizeof block;
    Update({block, piece});
    count -= piece;
  }
}

DigestValue Digest::Finish() {
  const std::size_t size = InfoOf(algorithm_).size;
  switch (algorithm_) {
    case Algorithm::kCrc32:
    case Algorithm::kSum8:
    case Algorithm::kSum16:
    case Algorithm::kSum32:
      return ValueOf(value_, size);
    case Algorithm::kSha256: {
      DigestValue value;
      value.size = size;
      sha_->Finish(value.bytes);
      return value;
    }
    default:
      return std::visit(
          [size](auto& crc) {
            // visit must compile for the empty alternative too; the constructor leaves crc_ empty
            // only for algorithms handled in the cases above.
            if constexpr (std::is_same_v<std::decay_t<decltype(crc)>, std::monostate>) {
              return DigestValue{};
            } else {
              return ValueOf(crc.checksum(), size);
            }
          },
          crc_);
  }
}

DigestValue DigestOf(Algorithm algorithm, std::span<const std::uint8_t> bytes) {
  Digest digest(algorithm);
  digest.Update(bytes);
  return digest.Finish();
}

}  // namespace vexmora
