// SHA-256 from Nettle, the GnuTLS project's cryptographic library: small to load, and it
// takes the processor's SHA instructions where it has them.
#include <nettle/sha2.h>

#include "conversion/digest/digest.h"

namespace vexmora::digest_internal {

struct Sha256::State {
  sha256_ctx context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { sha256_init(&state_->context); }

Sha256::~Sha256() = default;

void Sha256::Update(const std::uint8_t* bytes, std::size_t size) { sha256_update(&state_->context, size, bytes); }

void Sha256::Finish(std::uint8_t out[32]) { sha256_digest(&state_->context, SHA256_DIGEST_SIZE, out); }

}  // namespace vexmora::digest_internal
