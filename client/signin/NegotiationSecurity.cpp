/*
 * Adapts the channel security's handshake to the interface the sign-in negotiation calls. Most
 * methods only pass their arguments on, so this class keeps no exchange state of its own, and the
 * handshake's rules on call order apply here unchanged. Two methods add behaviour: preparing the
 * response is a best-effort head start, and the channel cipher is handed out only after the key
 * exchange has completed.
 */
#include "client/signin/NegotiationSecurity.h"

#include "foundation/core/KorviError.h"
#include "transports/security/HandshakeChannelCipher.h"
#include "transports/security/SecureChannelHandshake.h"

namespace korvi {

HandshakeNegotiationSecurity::HandshakeNegotiationSecurity(std::shared_ptr<SecureChannelHandshake> handshake)
    : handshake_(std::move(handshake)) {
  // Checked once here because the forwarding methods dereference handshake_ without a test, and
  // nothing reassigns it later.
  if (!handshake_) throw InvalidArgumentError("no handshake given");
}

int32_t HandshakeNegotiationSecurity::HandshakeVersion() { return handshake_->HandshakeVersion(); }
int32_t HandshakeNegotiationSecurity::HandshakeRevision() { return handshake_->HandshakeRevision(); }

void HandshakeNegotiationSecurity::StartInitiator(KeyExchangeOffer& offer, std::vector<uint16_t>& suites) {
  handshake_->StartInitiator(offer, suites);
}

void HandshakeNegotiationSecurity::FinishInitiator(const KeyExchangeAnswer& answer,
                                                   const KeyConfirmation& confirmation, uint16_t suite,
                                                   std::string_view context, bool& accepted) {
  handshake_->FinishInitiator(answer, confirmation, suite, context, accepted);
}

void HandshakeNegotiationSecurity::Respond(const KeyExchangeOffer& offer, std::span<const uint8_t> peerSuites,
                                           KeyExchangeAnswer& answer, uint16_t& suite) {
  handshake_->Respond(offer, peerSuites, answer, suite);
}

void HandshakeNegotiationSecurity::CreateConfirmation(const KeyExchangeOffer& offer,
                                                      std::span<const uint8_t> peerSuites, std::string_view context,
                                                      KeyExchangeAnswer& answer, KeyConfirmation& confirmation,
                                                      uint16_t& suite) {
  handshake_->CreateConfirmation(offer, peerSuites, context, answer, confirmation, suite);
}

void HandshakeNegotiationSecurity::Complete(bool accepted) { handshake_->Complete(accepted); }
std::vector<uint8_t> HandshakeNegotiationSecurity::NtlmNegotiate() { return handshake_->NtlmNegotiate(); }

void HandshakeNegotiationSecurity::PrepareResponse() {
  try {
    // A failure here must not end the sign-in, since this step only moves work earlier. Exceptions
    // not derived from std::exception still pass through.
    handshake_->PrepareResponder();
  } catch (const std::exception&) {
    // Respond makes the pair itself, and reports a failure of its own there.
  }
}

std::vector<uint8_t> HandshakeNegotiationSecurity::NtlmAuthenticate(std::span<const uint8_t> challenge,
                                                                    std::string_view domain, std::string_view user,
                                                                    std::string_view password) {
  return handshake_->NtlmAuthenticate(challenge, domain, user, password);
}

std::vector<uint8_t> HandshakeNegotiationSecurity::NtlmSign(std::span<const uint8_t> message) {
  return handshake_->NtlmSign(message);
}

bool HandshakeNegotiationSecurity::NtlmVerify(std::span<const uint8_t> message, std::span<const uint8_t> signature) {
  return handshake_->NtlmVerify(message, signature);
}

std::shared_ptr<IChannelCipher> HandshakeNegotiationSecurity::ChannelCipher() {
  // Null is the normal answer until the exchange completes, so a caller must test the result
  // before using it.
  if (!handshake_->IsCompleted()) return nullptr;
  // Each call makes a new cipher object over the same handshake, so two calls do not give two
  // independent sets of keystreams.
  return std::make_shared<HandshakeChannelCipher>(handshake_);
}

}  // namespace korvi
