// Signs or checks the messages of one direction after NTLM authentication.
// A signature is LE32(1), the first 8 bytes of HMAC-MD5(key, LE32(sequence)
// || message), LE32(sequence); the sequence number counts the messages of the
// direction in the order they are processed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "transports/security/SecretBytes.h"

namespace korvi {

class NtlmMessageSigner {
 public:
  explicit NtlmMessageSigner(std::span<const uint8_t> key);

  uint32_t SequenceNumber() const { return sequence_; }

  // The message's 16-byte signature; the sequence number moves on by one.
  std::vector<uint8_t> Sign(std::span<const uint8_t> message);
  // Whether the signature is the one Sign would give now. Only a signature
  // that matches moves the sequence number on, so a forged or damaged message
  // cannot put this side out of step with the peer.
  bool Verify(std::span<const uint8_t> message, std::span<const uint8_t> signature);

 private:
  std::vector<uint8_t> SignatureFor(std::span<const uint8_t> message) const;

  SecretBytes key_;
  uint32_t sequence_ = 0;
};

}  // namespace korvi
