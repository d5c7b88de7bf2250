/*
 * Fills buffers from OpenSSL's private generator, in the library context that Crypto() supplies,
 * and hands out one process-wide instance of that source.
 */
#include "transports/security/SecureRandom.h"

#include <openssl/rand.h>

#include "transports/security/CryptoLibrary.h"

namespace korvi {

void OpenSslRandom::Fill(std::span<uint8_t> bytes) {
  if (bytes.empty()) return;
  if (RAND_priv_bytes_ex(Crypto().Context, bytes.data(), bytes.size(), 0) != 1)
    ThrowCryptoFailure("drawing random bytes");
}

std::shared_ptr<ISecureRandom> DefaultSecureRandom() {
  static const auto random = std::make_shared<OpenSslRandom>();
  return random;
}

}  // namespace korvi
