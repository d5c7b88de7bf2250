// The connection's channel cipher, made by the sign-in's key exchange: one
// keystream per direction that continues from call to call, so each direction
// is transformed as one stream, byte for byte in order. Transforms work in place.
#pragma once

#include <cstdint>
#include <span>

namespace korvi {

class IChannelCipher {
 public:
  virtual ~IChannelCipher() = default;
  // Decrypts received bytes in place (a whole block or part of one).
  virtual void DecryptBlock(std::span<uint8_t> bytes) = 0;
  // Encrypts bytes about to be sent, in place. Called with the sender's
  // one-writer gate held.
  virtual void EncryptBlock(std::span<uint8_t> bytes) = 0;
};

}  // namespace korvi
