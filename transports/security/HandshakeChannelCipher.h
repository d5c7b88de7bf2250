// The engine's channel cipher once a sign-in has completed: sending goes
// through the handshake's outgoing keystream, receiving through its incoming
// one. The sender and the receiver each use one direction, so the two may run
// on different threads at once.
#pragma once

#include <memory>
#include <span>

#include "protocol/packets/ChannelCipher.h"
#include "transports/security/SecureChannelHandshake.h"

namespace korvi {

class HandshakeChannelCipher final : public IChannelCipher {
 public:
  // Throws InvalidOperationError when the handshake has not completed.
  explicit HandshakeChannelCipher(std::shared_ptr<SecureChannelHandshake> handshake);

  void DecryptBlock(std::span<uint8_t> bytes) override;
  void EncryptBlock(std::span<uint8_t> bytes) override;

 private:
  std::shared_ptr<SecureChannelHandshake> handshake_;
};

}  // namespace korvi
