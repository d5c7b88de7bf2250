// The Diffie-Hellman key agreement behind the handshake: an application may
// supply its own through a KeyAgreementProvider; without one the built-in
// OpenSSL agreement (DhKeyAgreement) serves. Whichever serves, the handshake
// checks the peer's group and public value before handing them over.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "transports/security/SecretBytes.h"

namespace korvi {

class IKeyAgreement {
 public:
  // Disposing is destruction: the private value goes with the object.
  virtual ~IKeyAgreement() = default;
  // Sets the group (big-endian unsigned prime and generator) and the private
  // value, or a fresh random one when none is given.
  virtual void Initialize(std::span<const uint8_t> prime, std::span<const uint8_t> generator,
                          std::optional<std::span<const uint8_t>> privateValue) = 0;
  // G^x mod P, big-endian.
  virtual std::vector<uint8_t> PublicValue() const = 0;
  // The shared secret with the peer's public value, big-endian, as long as the prime.
  virtual SecretBytes Agree(std::span<const uint8_t> peerPublicValue) = 0;
};

class KeyAgreementProvider {
 public:
  virtual ~KeyAgreementProvider() = default;
  virtual std::unique_ptr<IKeyAgreement> CreateKeyAgreement() = 0;
};

}  // namespace korvi
