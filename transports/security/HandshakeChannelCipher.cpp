/*
 * Encrypts and decrypts channel blocks in place, passing each span to the shared handshake as both
 * input and output; the constructor rejects a null or uncompleted handshake, so neither method
 * checks again.
 */
#include "transports/security/HandshakeChannelCipher.h"

#include "foundation/core/KorviError.h"

namespace korvi {

HandshakeChannelCipher::HandshakeChannelCipher(std::shared_ptr<SecureChannelHandshake> handshake)
    : handshake_(std::move(handshake)) {
  if (!handshake_ || !handshake_->IsCompleted())
    throw InvalidOperationError("The channel cipher needs a completed key exchange.");
}

void HandshakeChannelCipher::DecryptBlock(std::span<uint8_t> bytes) { handshake_->TransformIncoming(bytes, bytes); }

void HandshakeChannelCipher::EncryptBlock(std::span<uint8_t> bytes) { handshake_->TransformOutgoing(bytes, bytes); }

}  // namespace korvi
