// What the sign-in asks of its security object (NTLM messages and signatures,
// the key exchange in both roles) and of the user's side, and the security
// object over the channel security's handshake.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/packets/ChannelCipher.h"
#include "transports/security/KeyExchangeMessages.h"

namespace korvi {

class SecureChannelHandshake;

class INegotiationSecurity {
 public:
  virtual ~INegotiationSecurity() = default;
  virtual int32_t HandshakeVersion() = 0;
  virtual int32_t HandshakeRevision() = 0;
  virtual void StartInitiator(KeyExchangeOffer& offer, std::vector<uint16_t>& suites) = 0;
  virtual void FinishInitiator(const KeyExchangeAnswer& answer, const KeyConfirmation& confirmation, uint16_t suite,
                               std::string_view context, bool& accepted) = 0;
  virtual void Respond(const KeyExchangeOffer& offer, std::span<const uint8_t> peerSuites, KeyExchangeAnswer& answer,
                       uint16_t& suite) = 0;
  virtual void CreateConfirmation(const KeyExchangeOffer& offer, std::span<const uint8_t> peerSuites,
                                  std::string_view context, KeyExchangeAnswer& answer,
                                  KeyConfirmation& confirmation, uint16_t& suite) = 0;
  virtual void Complete(bool accepted) = 0;
  virtual std::vector<uint8_t> NtlmNegotiate() = 0;
  virtual std::vector<uint8_t> NtlmAuthenticate(std::span<const uint8_t> challenge, std::string_view domain,
                                                std::string_view user, std::string_view password) = 0;
  virtual std::vector<uint8_t> NtlmSign(std::span<const uint8_t> message) = 0;
  virtual bool NtlmVerify(std::span<const uint8_t> message, std::span<const uint8_t> signature) = 0;
  // Called while the peer prepares its key offer: the responder's key pair
  // may be made now rather than when the offer arrives. Nothing by default.
  virtual void PrepareResponse() {}
  // The engine's channel cipher over this object's keystreams once the key
  // exchange has completed; null before.
  virtual std::shared_ptr<IChannelCipher> ChannelCipher() = 0;
};

class INegotiationSecurityFactory {
 public:
  virtual ~INegotiationSecurityFactory() = default;
  virtual std::shared_ptr<INegotiationSecurity> Create() = 0;
};

class INegotiationCredentials {
 public:
  virtual ~INegotiationCredentials() = default;
  virtual bool SignInFlagA() = 0;
  virtual bool SignInFlagB() = 0;
  virtual bool TransportRequired() = 0;
  virtual void SignInNotice() = 0;
  virtual std::string ProofContext() = 0;
  virtual std::string PlainProofContext() = 0;
};

// The security object of the remote-control road: the channel security's
// handshake, whose keystreams become the engine's channel cipher.
class HandshakeNegotiationSecurity final : public INegotiationSecurity {
 public:
  explicit HandshakeNegotiationSecurity(std::shared_ptr<SecureChannelHandshake> handshake);
  const std::shared_ptr<SecureChannelHandshake>& Handshake() const { return handshake_; }

  int32_t HandshakeVersion() override;
  int32_t HandshakeRevision() override;
  void StartInitiator(KeyExchangeOffer& offer, std::vector<uint16_t>& suites) override;
  void FinishInitiator(const KeyExchangeAnswer& answer, const KeyConfirmation& confirmation, uint16_t suite,
                       std::string_view context, bool& accepted) override;
  void Respond(const KeyExchangeOffer& offer, std::span<const uint8_t> peerSuites, KeyExchangeAnswer& answer,
               uint16_t& suite) override;
  void CreateConfirmation(const KeyExchangeOffer& offer, std::span<const uint8_t> peerSuites,
                          std::string_view context, KeyExchangeAnswer& answer, KeyConfirmation& confirmation,
                          uint16_t& suite) override;
  void Complete(bool accepted) override;
  std::vector<uint8_t> NtlmNegotiate() override;
  std::vector<uint8_t> NtlmAuthenticate(std::span<const uint8_t> challenge, std::string_view domain,
                                        std::string_view user, std::string_view password) override;
  std::vector<uint8_t> NtlmSign(std::span<const uint8_t> message) override;
  bool NtlmVerify(std::span<const uint8_t> message, std::span<const uint8_t> signature) override;
  void PrepareResponse() override;
  std::shared_ptr<IChannelCipher> ChannelCipher() override;

 private:
  std::shared_ptr<SecureChannelHandshake> handshake_;
};

}  // namespace korvi
