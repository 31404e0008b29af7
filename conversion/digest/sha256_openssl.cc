// SHA-256 from OpenSSL's libcrypto, which takes the processor's SHA instructions where it has them.
#include <openssl/evp.h>

#include <stdexcept>

#include "conversion/digest/digest.h"

namespace vexmora::digest_internal {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  // EVP_MD_CTX_free accepts null, so a failed allocation needs no test here.
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  // state_ already owns the context, so a throw from here still frees it, although ~Sha256 does
  // not run for an object whose constructor failed.
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available from libcrypto");
  }
}

Sha256::~Sha256() = default;

void Sha256::Update(const std::uint8_t* bytes, std::size_t size) {
  if (EVP_DigestUpdate(state_->context, bytes, size) != 1) throw std::runtime_error("SHA-256 failed in libcrypto");
}

void Sha256::Finish(std::uint8_t out[32]) {
  unsigned int size = 0;
  // EVP calls return 1 for success; `size` receives the number of bytes written, which must fill
  // `out` completely.
  if (EVP_DigestFinal_ex(state_->context, out, &size) != 1 || size != 32) {
    throw std::runtime_error("SHA-256 failed in libcrypto");
  }
}

}  // namespace vexmora::digest_internal
