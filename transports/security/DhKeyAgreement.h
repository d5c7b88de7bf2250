// The built-in key agreement: finite-field Diffie-Hellman through OpenSSL's
// EVP_PKEY interface. The shared secret keeps its leading zero bytes (it is
// padded to the prime's length), the same on both sides.
#pragma once

#include <openssl/evp.h>

#include "transports/security/KeyAgreement.h"

namespace korvi {

// The length of a fresh private value for a group of `primeBits`
// (security::kPrivateValueLengths); 0 for the library's full length.
int DhPrivateValueBits(int primeBits);

class DhKeyAgreement final : public IKeyAgreement {
 public:
  DhKeyAgreement() = default;
  ~DhKeyAgreement() override;
  DhKeyAgreement(const DhKeyAgreement&) = delete;
  DhKeyAgreement& operator=(const DhKeyAgreement&) = delete;

  void Initialize(std::span<const uint8_t> prime, std::span<const uint8_t> generator,
                  std::optional<std::span<const uint8_t>> privateValue) override;
  std::vector<uint8_t> PublicValue() const override;
  SecretBytes Agree(std::span<const uint8_t> peerPublicValue) override;

 private:
  EVP_PKEY* key_ = nullptr;
  std::size_t prime_bytes_ = 0;
};

}  // namespace korvi
