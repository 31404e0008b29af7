// SHA-256 from the system's cryptography primitives (bcrypt), as every Windows since Vista has them.
#include "conversion/io/win32/windows_api.h"

#include <bcrypt.h>

#include <limits>
#include <stdexcept>

#include "conversion/digest/digest.h"

namespace vexmora::digest_internal {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The hash is destroyed before the provider it was created from. Either handle may still be null
  // when construction stopped early.
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

namespace {
void Check(NTSTATUS status) {
  // Success and informational codes are zero or above; warnings and errors have the top bit set,
  // which makes them negative.
  if (status < 0) throw std::runtime_error("SHA-256 failed in the system's bcrypt");
}
}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  Check(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
  Check(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::Update(const std::uint8_t* bytes, std::size_t size) {
  // BCryptHashData counts in ULONG, so long input goes in pieces of at most 2^31 bytes; a length
  // of 2^32 cast whole would become 0.
  constexpr std::size_t kMost = std::numeric_limits<ULONG>::max() / 2 + 1;
  while (size > 0) {
    const std::size_t piece = size < kMost ? size : kMost;
    Check(BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), static_cast<ULONG>(piece), 0));
    bytes += piece;
    size -= piece;
  }
}

// The length passed must be exactly the digest's, 32 bytes for SHA-256.
void Sha256::Finish(std::uint8_t out[32]) { Check(BCryptFinishHash(state_->hash, out, 32, 0)); }

}  // namespace vexmora::digest_internal
