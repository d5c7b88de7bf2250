// What the two sides of the key exchange hand each other. The sign-in's
// payloads carry them; these are the values, not a wire layout.
#pragma once

#include <cstdint>
#include <vector>

namespace korvi {

// Initiator to responder.
struct KeyExchangeOffer {
  std::vector<uint8_t> Prime;        // big-endian unsigned
  std::vector<uint8_t> Generator;    // big-endian unsigned
  std::vector<uint8_t> PublicValue;  // G^x mod P, big-endian
  std::vector<uint8_t> Nonce;        // 32 bytes
};

// Responder to initiator.
struct KeyExchangeAnswer {
  std::vector<uint8_t> PublicValue;
  std::vector<uint8_t> Nonce;  // 32 bytes
};

// Proves that its sender holds the agreed keys.
struct KeyConfirmation {
  std::vector<uint8_t> Random;  // 32 fresh bytes
  std::vector<uint8_t> Proof;   // HMAC over Random and the context
};

}  // namespace korvi
