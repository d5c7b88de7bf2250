// The security object of one connection's sign-in: a Diffie-Hellman key
// agreement with 32-byte nonces from both sides, a 48-byte main secret and six
// keys from the TLS 1.0 PRF, proofs of key possession over fresh random data,
// one of five cipher suites, and the two keystream transforms of the channel.
// It also carries the sign-in's NTLM client.
//
// Initiator: StartInitiator, then FinishInitiator. Responder: Respond or
// CreateConfirmation, then Complete. The transforms exist once the object is
// completed. Not thread-safe: the sign-in uses it from one task at a time;
// after completion each transform serves one direction, one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transports/security/KeyAgreement.h"
#include "transports/security/KeyExchangeMessages.h"
#include "transports/security/NtlmClientContext.h"
#include "transports/security/OfbKeystreamTransform.h"
#include "transports/security/SecretBytes.h"
#include "transports/security/SecureRandom.h"

namespace korvi {

class SecureChannelHandshake {
 public:
  static constexpr int32_t kHandshakeVersion = 3;
  static constexpr int32_t kHandshakeRevision = 3;

  // The random source and the NTLM environment are for tests; by default the
  // system's are used.
  explicit SecureChannelHandshake(std::shared_ptr<KeyAgreementProvider> provider = nullptr,
                                  std::shared_ptr<ISecureRandom> random = nullptr,
                                  std::optional<NtlmEnvironment> ntlmEnvironment = std::nullopt);
  ~SecureChannelHandshake();

  int32_t HandshakeVersion() const { return kHandshakeVersion; }
  int32_t HandshakeRevision() const { return kHandshakeRevision; }

  // ---- Key exchange. Wrong-state calls throw InvalidOperationError; a peer's
  // bad key material throws ResultCodeException (bad-peer-key code). A failed
  // call leaves the object as it was (Respond and CreateConfirmation clear
  // IsInitiator before the suite check, as their first step).

  void StartInitiator(KeyExchangeOffer& offer, std::vector<uint16_t>& localSuiteIds);
  // Completes the initiator whether or not the proof is accepted; the caller
  // decides what a rejected proof means.
  void FinishInitiator(const KeyExchangeAnswer& answer, const KeyConfirmation& confirmation, uint16_t chosenSuite,
                       std::string_view context, bool& proofAccepted);
  // Makes the responder's key pair for our own group ahead of the peer's
  // offer, so that Respond to an offer of that group only agrees; an offer of
  // another group gets a pair of its own. The pair is this handshake's own:
  // Respond takes it once, a new NTLM negotiation drops it, and nothing is
  // made once the handshake has started.
  void PrepareResponder();
  void Respond(const KeyExchangeOffer& offer, std::string_view peerSuites, KeyExchangeAnswer& answer,
               uint16_t& chosenSuite);
  void Respond(const KeyExchangeOffer& offer, std::span<const uint8_t> peerSuiteIds, KeyExchangeAnswer& answer,
               uint16_t& chosenSuite);
  void CreateConfirmation(const KeyExchangeOffer& offer, std::span<const uint8_t> peerSuiteIds,
                          std::string_view context, KeyExchangeAnswer& answer, KeyConfirmation& confirmation,
                          uint16_t& chosenSuite);
  void Complete(bool accepted);

  std::vector<uint8_t> ComputeProof(std::span<const uint8_t> random, std::string_view context) const;
  bool VerifyProof(std::span<const uint8_t> expected, std::span<const uint8_t> random,
                   std::string_view context) const;

  const std::vector<uint8_t>& InitiatorNonce() const { return is_initiator_ ? own_nonce_ : peer_nonce_; }
  const std::vector<uint8_t>& ResponderNonce() const { return is_initiator_ ? peer_nonce_ : own_nonce_; }

  // ---- The channel's keystreams: outgoing on the first transform, incoming
  // on the second. InvalidOperationError before completion.
  void TransformOutgoing(std::span<const uint8_t> input, std::span<uint8_t> output);
  void TransformOutgoing(std::span<const uint8_t> input, std::size_t inOffset, std::size_t count,
                         std::span<uint8_t> output, std::size_t outOffset);
  void TransformIncoming(std::span<const uint8_t> input, std::span<uint8_t> output);
  void TransformIncoming(std::span<const uint8_t> input, std::size_t inOffset, std::size_t count,
                         std::span<uint8_t> output, std::size_t outOffset);

  // ---- The embedded NTLM client.
  // Creates the NTLM context on first use, otherwise resets it; its NEGOTIATE message.
  std::vector<uint8_t> NtlmNegotiate();
  std::vector<uint8_t> NtlmAuthenticate(std::span<const uint8_t> challenge, std::string_view domain,
                                        std::string_view userName, std::string_view password);
  void NtlmReset();
  std::vector<uint8_t> NtlmSign(std::span<const uint8_t> message);
  bool NtlmVerify(std::span<const uint8_t> message, std::span<const uint8_t> signature);

  // ---- State.
  static std::string_view SupportedSuites();
  uint16_t CipherSuite() const { return cipher_suite_; }
  int32_t KeySize() const { return key_size_; }
  std::string_view CipherSuiteName() const;
  bool IsStarted() const { return is_started_; }
  bool IsCompleted() const { return is_completed_; }
  bool IsInitiator() const { return is_initiator_; }
  void SetIsStarted(bool value) { is_started_ = value; }
  void SetIsCompleted(bool value) { is_completed_ = value; }
  void SetIsInitiator(bool value) { is_initiator_ = value; }
  const std::shared_ptr<KeyAgreementProvider>& Provider() const { return provider_; }

 private:
  std::unique_ptr<IKeyAgreement> NewKeyAgreement(std::span<const uint8_t> prime,
                                                 std::span<const uint8_t> generator) const;
  std::vector<uint8_t> RandomBytes(std::size_t count) const;
  uint16_t SelectCipherSuite(std::string_view peerSuites) const;
  bool IsLocalSuite(uint16_t id) const;
  // The main secret and the six keys from the shared secret and both nonces,
  // without touching the object.
  struct Keys {
    SecretBytes MainSecret;
    std::vector<SecretBytes> K;
  };
  static Keys ComputeKeys(std::span<const uint8_t> sharedSecret, std::span<const uint8_t> initiatorNonce,
                          std::span<const uint8_t> responderNonce, int keySize);
  static std::vector<uint8_t> ProofWith(std::span<const uint8_t> proofKey, std::span<const uint8_t> random,
                                        std::string_view context);
  struct Transforms {
    std::unique_ptr<OfbKeystreamTransform> First;
    std::unique_ptr<OfbKeystreamTransform> Second;
  };
  // The two transforms of this side's role, from the current suite and keys.
  Transforms CreateCiphers() const;
  void RequireCompleted() const;
  NtlmClientContext& Ntlm();

  std::shared_ptr<KeyAgreementProvider> provider_;
  std::shared_ptr<ISecureRandom> random_;
  std::optional<NtlmEnvironment> ntlm_environment_;
  std::unique_ptr<IKeyAgreement> key_agreement_;
  std::unique_ptr<IKeyAgreement> prepared_agreement_;  // for our group, until Respond
  std::vector<uint8_t> own_nonce_;
  std::vector<uint8_t> peer_nonce_;
  SecretBytes main_secret_;
  std::vector<SecretBytes> keys_;  // K0..K5
  std::unique_ptr<OfbKeystreamTransform> first_transform_;
  std::unique_ptr<OfbKeystreamTransform> second_transform_;
  std::unique_ptr<NtlmClientContext> ntlm_;
  bool is_started_ = false;
  bool is_completed_ = false;
  bool is_initiator_ = false;
  uint16_t cipher_suite_ = 0;
  int32_t key_size_ = 0;
};

// Makes handshakes that share one optional key-agreement provider.
class SecureChannelHandshakeFactory {
 public:
  const std::shared_ptr<KeyAgreementProvider>& Provider() const { return provider_; }
  void SetProvider(std::shared_ptr<KeyAgreementProvider> provider) { provider_ = std::move(provider); }
  std::shared_ptr<SecureChannelHandshake> Create() const;

 private:
  std::shared_ptr<KeyAgreementProvider> provider_;
};

}  // namespace korvi
