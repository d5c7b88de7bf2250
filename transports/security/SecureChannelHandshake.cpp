/*
 * Runs a Diffie-Hellman key exchange in one of two roles, then encrypts the channel with the
 * derived keys. An initiator calls StartInitiator and later FinishInitiator with the peer's
 * answer; a responder calls Respond or CreateConfirmation and then Complete(true). Both roles
 * derive the same six key slots, and the two transforms are made in the last step, so transforming
 * data throws before that. The role and progress flags decide which step is allowed next. An NTLM
 * client context lives beside the exchange and can be used once NtlmNegotiate has created it.
 */
#include "transports/security/SecureChannelHandshake.h"

#include <algorithm>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "transports/security/CipherSuites.h"
#include "transports/security/CryptoLibrary.h"
#include "transports/security/CryptoPrimitives.h"
#include "transports/security/DhGroupCheck.h"
#include "transports/security/DhKeyAgreement.h"
#include "transports/security/NtlmText.h"
#include "transports/security/SecurityConstants.h"
#include "transports/security/SecurityLog.h"
#include "transports/security/Tls10Prf.h"

namespace korvi {
namespace {

namespace text {
constexpr const char* kInitiatorStarted = "The key exchange has already been started; it cannot start as initiator.";
constexpr const char* kResponderStarted = "The key exchange has already been started; it cannot answer an offer.";
constexpr const char* kNotStarted = "The key exchange has not been started.";
constexpr const char* kAlreadyCompleted = "The key exchange has already been completed.";
constexpr const char* kWrongRole = "The key exchange is in the other role for this step.";
constexpr const char* kNoCommonSuite = "The peer offers no cipher suite that this side supports.";
constexpr const char* kUnsupportedSuite = "The cipher suite is not supported.";
constexpr const char* kNotCompleted = "The channel keys are not ready: the key exchange has not completed.";
constexpr const char* kNoKeys = "There are no keys to prove: the shared secret is not known yet.";
constexpr const char* kNtlmNotNegotiated = "An NTLM operation was called before the NTLM negotiate message.";
}  // namespace text

std::span<const uint8_t> AsBytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The length must match exactly. An empty, short or long nonce is refused before it can enter the
// key derivation.
void CheckNonce(std::span<const uint8_t> nonce) {
  if (nonce.size() != security::kNonceSize)
    throw ResultCodeException(security::kBadPeerKeyCode, "Key exchange refused: a nonce of " +
                                                              std::to_string(nonce.size()) + " bytes, need " +
                                                              std::to_string(security::kNonceSize) + ". ");
}

std::vector<uint8_t> Concat(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  std::vector<uint8_t> out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace

// A null provider selects the built-in DhKeyAgreement, and a null random source is replaced by the
// default one. An absent NTLM environment stays absent until NtlmNegotiate has to choose one.
SecureChannelHandshake::SecureChannelHandshake(std::shared_ptr<KeyAgreementProvider> provider,
                                               std::shared_ptr<ISecureRandom> random,
                                               std::optional<NtlmEnvironment> ntlmEnvironment)
    : provider_(std::move(provider)),
      random_(random ? std::move(random) : DefaultSecureRandom()),
      ntlm_environment_(std::move(ntlmEnvironment)) {}

SecureChannelHandshake::~SecureChannelHandshake() = default;

std::string_view SecureChannelHandshake::SupportedSuites() { return security::kSupportedSuites; }

std::string_view SecureChannelHandshake::CipherSuiteName() const { return CipherSuiteDisplayName(cipher_suite_); }

std::vector<uint8_t> SecureChannelHandshake::RandomBytes(std::size_t count) const {
  std::vector<uint8_t> bytes(count);
  random_->Fill(bytes);
  return bytes;
}

std::unique_ptr<IKeyAgreement> SecureChannelHandshake::NewKeyAgreement(std::span<const uint8_t> prime,
                                                                       std::span<const uint8_t> generator) const {
  std::unique_ptr<IKeyAgreement> agreement =
      provider_ ? provider_->CreateKeyAgreement() : std::make_unique<DhKeyAgreement>();
  // An injected provider may hand back null, which has to be caught before Initialize is called on
  // it.
  if (!agreement) throw InvalidOperationError("The key-agreement provider made no key agreement.");
  agreement->Initialize(prime, generator, std::nullopt);
  return agreement;
}

bool SecureChannelHandshake::IsLocalSuite(uint16_t id) const {
  const auto local = ParseSuiteList(security::kSupportedSuites);
  return std::find(local.begin(), local.end(), id) != local.end();
}

// Returns 0 when the two lists share nothing, so 0 cannot serve as a real suite id. For a peer
// list X, Y, Z and local suites Z, Y the result is Y, because the local order has no influence.
uint16_t SecureChannelHandshake::SelectCipherSuite(std::string_view peerSuites) const {
  // The peer's order of preference decides.
  for (uint16_t id : ParseSuiteList(peerSuites))
    if (IsLocalSuite(id)) return id;
  return 0;
}

SecureChannelHandshake::Keys SecureChannelHandshake::ComputeKeys(std::span<const uint8_t> sharedSecret,
                                                                 std::span<const uint8_t> initiatorNonce,
                                                                 std::span<const uint8_t> responderNonce,
                                                                 int keySize) {
  const bool initiatorFirst = security::kInitiatorNonceFirstInMainSeed;
  // The two derivations use the nonces in opposite orders. Both peers must therefore agree on who
  // is the initiator, or neither the main secret nor the key block will match.
  const auto seed1 = initiatorFirst ? Concat(initiatorNonce, responderNonce) : Concat(responderNonce, initiatorNonce);
  const auto seed2 = initiatorFirst ? Concat(responderNonce, initiatorNonce) : Concat(initiatorNonce, responderNonce);
  Keys keys;
  keys.MainSecret = Tls10Prf(sharedSecret, AsBytes(security::kMainSecretLabel), seed1, security::kMainSecretSize);
  const auto size = static_cast<std::size_t>(keySize);
  // The block is cut into six slots of one key size each: with a key size of 16 it has 96 bytes,
  // and slot 2 is bytes 32 to 47. IV slots have the same length, and the transform takes only as
  // many leading bytes as its cipher's IV needs.
  const SecretBytes block = Tls10Prf(keys.MainSecret, AsBytes(security::kKeyBlockLabel), seed2, 6 * size);
  for (std::size_t i = 0; i < 6; ++i)
    keys.K.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(i * size),
                        block.begin() + static_cast<std::ptrdiff_t>((i + 1) * size));
  return keys;
}

// The key is a parameter, not read from keys_, so that FinishInitiator can check the peer's proof
// with keys it has not stored yet. The MAC covers the random bytes, then the context and label
// joined as UTF-16LE, so both peers must use the identical context string.
std::vector<uint8_t> SecureChannelHandshake::ProofWith(std::span<const uint8_t> proofKey,
                                                       std::span<const uint8_t> random, std::string_view context) {
  std::string labelled(context);
  labelled += security::kProofLabel;
  const SecretBytes labelBytes = Utf16Le(labelled);
  const EVP_MD* md = Crypto().Sha256;
  // Ties the configured digest name to the digest fetched above: changing the constant alone stops
  // the build.
  static_assert(security::kProofDigest == "SHA256");
  const SecretBytes mac = Hmac(md, proofKey, {random, labelBytes});
  return std::vector<uint8_t>(mac.begin(), mac.end());
}

std::vector<uint8_t> SecureChannelHandshake::ComputeProof(std::span<const uint8_t> random,
                                                          std::string_view context) const {
  // Slot 1 is the proof key, so two slots must exist. They do after Respond, or after
  // FinishInitiator on the other side.
  if (keys_.size() < 2) throw InvalidOperationError(text::kNoKeys);
  return ProofWith(keys_[1], random, context);
}

bool SecureChannelHandshake::VerifyProof(std::span<const uint8_t> expected, std::span<const uint8_t> random,
                                         std::string_view context) const {
  return EqualInConstantTime(ComputeProof(random, context), expected);
}

void SecureChannelHandshake::StartInitiator(KeyExchangeOffer& offer, std::vector<uint16_t>& localSuiteIds) {
  if (is_started_) throw InvalidOperationError(text::kInitiatorStarted);
  auto agreement = NewKeyAgreement(security::kGroupPrime, security::kGroupGenerator);
  auto nonce = RandomBytes(security::kNonceSize);

  // The offer is built in a local and handed over near the end, so a failure while making the key
  // pair or nonce leaves the caller's offer untouched. The nonce is both sent and kept, because
  // FinishInitiator needs it to derive the keys.
  KeyExchangeOffer made;
  made.Prime.assign(security::kGroupPrime.begin(), security::kGroupPrime.end());
  made.Generator.assign(security::kGroupGenerator.begin(), security::kGroupGenerator.end());
  made.PublicValue = agreement->PublicValue();
  made.Nonce = nonce;

  is_initiator_ = true;
  localSuiteIds = LocalSuiteIds();
  key_agreement_ = std::move(agreement);
  own_nonce_ = std::move(nonce);
  offer = std::move(made);
  // Set last: if an earlier step throws, the object still counts as not started and can be started
  // again in either role.
  is_started_ = true;
}

void SecureChannelHandshake::Respond(const KeyExchangeOffer& offer, std::string_view peerSuites,
                                     KeyExchangeAnswer& answer, uint16_t& chosenSuite) {
  if (is_started_) throw InvalidOperationError(text::kResponderStarted);
  is_initiator_ = false;
  const uint16_t suite = SelectCipherSuite(peerSuites);
  if (suite == 0) throw InvalidOperationError(text::kNoCommonSuite);

  // The group comes first because the public value is then checked against the offered prime. The
  // three checks precede the key agreement, so no private value is ever combined with a refused
  // offer.
  CheckOfferedGroup(offer.Prime, offer.Generator);
  CheckPublicValue(offer.Prime, offer.PublicValue);
  CheckNonce(offer.Nonce);

  auto nonce = RandomBytes(security::kNonceSize);
  SecretBytes shared;
  KeyExchangeAnswer made;
  {
    // The private value lives only until the shared secret is known; a pair
    // made ahead serves only an offer of the group it was made for.
    std::unique_ptr<IKeyAgreement> prepared = std::move(prepared_agreement_);
    // The move above empties the member whatever the comparison gives, so a prepared pair serves
    // at most one offer. For a different group it is dropped, and a new agreement is made from the
    // offered prime and generator.
    const bool ownGroup = std::ranges::equal(offer.Prime, security::kGroupPrime) &&
                          std::ranges::equal(offer.Generator, security::kGroupGenerator);
    auto agreement = prepared && ownGroup ? std::move(prepared) : NewKeyAgreement(offer.Prime, offer.Generator);
    made.PublicValue = agreement->PublicValue();
    shared = agreement->Agree(offer.PublicValue);
  }
  made.Nonce = nonce;
  const int keySize = CipherSuiteKeySize(suite);
  // The peer's nonce takes the initiator's place and the own nonce the responder's.
  // FinishInitiator passes its own nonce first, so both sides feed in the same order and get equal
  // keys.
  Keys keys = ComputeKeys(shared, offer.Nonce, nonce, keySize);

  // A refused offer or a failed agreement has already left by exception, so the suite, keys and
  // nonces change only for an exchange that worked. The ciphers are not made here; Complete does
  // that once the caller accepts.
  cipher_suite_ = suite;
  key_size_ = keySize;
  own_nonce_ = std::move(nonce);
  peer_nonce_ = offer.Nonce;
  main_secret_ = std::move(keys.MainSecret);
  keys_ = std::move(keys.K);
  answer = std::move(made);
  chosenSuite = suite;
  is_started_ = true;
  SecurityLog().Info("Key exchange answered with cipher suite {0}", CipherSuiteDisplayName(suite));
}

void SecureChannelHandshake::Respond(const KeyExchangeOffer& offer, std::span<const uint8_t> peerSuiteIds,
                                     KeyExchangeAnswer& answer, uint16_t& chosenSuite) {
  // Converting the ids to names sends both forms of the peer's list through the same selection and
  // checks.
  Respond(offer, SuiteIdsToNames(peerSuiteIds), answer, chosenSuite);
}

void SecureChannelHandshake::CreateConfirmation(const KeyExchangeOffer& offer, std::span<const uint8_t> peerSuiteIds,
                                                std::string_view context, KeyExchangeAnswer& answer,
                                                KeyConfirmation& confirmation, uint16_t& chosenSuite) {
  if (is_started_) throw InvalidOperationError(text::kResponderStarted);
  is_initiator_ = false;
  KeyExchangeAnswer made;
  uint16_t suite = 0;
  // Respond fills keys_, which ComputeProof below reads, so the order is fixed. It also sets
  // is_started_, so a second call on this object throws. The caller's outputs are assigned only
  // after the proof exists.
  Respond(offer, peerSuiteIds, made, suite);
  KeyConfirmation confirm;
  confirm.Random = RandomBytes(security::kNonceSize);
  confirm.Proof = ComputeProof(confirm.Random, context);
  answer = std::move(made);
  confirmation = std::move(confirm);
  chosenSuite = suite;
}

// A proof that does not match raises no exception: the exchange still completes and proofAccepted
// becomes false, so the caller must read that flag before relying on the peer. Exceptions are kept
// for a wrong order of calls, an unsupported suite, unacceptable peer values and failed
// cryptography.
void SecureChannelHandshake::FinishInitiator(const KeyExchangeAnswer& answer, const KeyConfirmation& confirmation,
                                             uint16_t chosenSuite, std::string_view context, bool& proofAccepted) {
  if (!is_started_) throw InvalidOperationError(text::kNotStarted);
  if (is_completed_) throw InvalidOperationError(text::kAlreadyCompleted);
  if (!is_initiator_) throw InvalidOperationError(text::kWrongRole);
  // Started by the flag's setter alone, the initiator has no key to agree with.
  if (!key_agreement_) throw InvalidOperationError(text::kNotStarted);
  // The peer names the chosen suite, so it is compared with the local list again before its key
  // size is used.
  if (!IsLocalSuite(chosenSuite)) throw InvalidOperationError(text::kUnsupportedSuite);
  CheckPublicValue(security::kGroupPrime, answer.PublicValue);
  CheckNonce(answer.Nonce);

  const SecretBytes shared = key_agreement_->Agree(answer.PublicValue);
  const int keySize = CipherSuiteKeySize(chosenSuite);
  Keys keys = ComputeKeys(shared, own_nonce_, answer.Nonce, keySize);
  const bool accepted = EqualInConstantTime(ProofWith(keys.K[1], confirmation.Random, context), confirmation.Proof);

  const uint16_t previousSuite = cipher_suite_;
  const int32_t previousKeySize = key_size_;
  // CreateCiphers reads the keys and suite from the members, so the new values must be in place
  // before the call. The swap keeps the old keys in the local, from where the handler below
  // restores them. As key_agreement_ is still held then, the step can be tried again.
  std::swap(keys_, keys.K);
  cipher_suite_ = chosenSuite;
  key_size_ = keySize;
  Transforms transforms;
  try {
    transforms = CreateCiphers();
  } catch (...) {
    std::swap(keys_, keys.K);
    cipher_suite_ = previousSuite;
    key_size_ = previousKeySize;
    throw;
  }
  // The private value is given up only now that the ciphers exist; is_completed_ then bars another
  // run.
  key_agreement_.reset();
  peer_nonce_ = answer.Nonce;
  main_secret_ = std::move(keys.MainSecret);
  first_transform_ = std::move(transforms.First);
  second_transform_ = std::move(transforms.Second);
  proofAccepted = accepted;
  is_completed_ = true;
  SecurityLog().Info("Key exchange finished with cipher suite {0}; the peer's proof was {1}",
                     CipherSuiteDisplayName(chosenSuite), accepted ? "accepted" : "rejected");
}

// The responder's last step. Passing false changes nothing and is allowed even before the start,
// so a later Complete(true) remains possible. Passing true needs a started exchange. Both throw
// once the exchange has completed, or in the initiator's role.
void SecureChannelHandshake::Complete(bool accepted) {
  if (accepted && !is_started_) throw InvalidOperationError(text::kNotStarted);
  if (is_completed_) throw InvalidOperationError(text::kAlreadyCompleted);
  if (is_initiator_) throw InvalidOperationError(text::kWrongRole);
  if (!accepted) return;
  // Both transforms are made before either member is assigned, so a failure leaves the exchange
  // uncompleted.
  Transforms transforms = CreateCiphers();
  first_transform_ = std::move(transforms.First);
  second_transform_ = std::move(transforms.Second);
  is_completed_ = true;
}

SecureChannelHandshake::Transforms SecureChannelHandshake::CreateCiphers() const {
  const EVP_CIPHER* cipher = nullptr;
  try {
    cipher = CipherSuiteCipher(cipher_suite_);
  } catch (const InvalidOperationError&) {
    throw InvalidOperationError(text::kUnsupportedSuite);
  }
  const auto pair = [&](int key, int iv) {
    // `at` checks the index, so a missing slot throws std::out_of_range instead of reading past
    // the keys.
    return std::make_unique<OfbKeystreamTransform>(cipher, keys_.at(key), keys_.at(iv));
  };
  Transforms t;
  // First is this side's sending direction and Second its receiving one. The initiator's First
  // uses the same slots as the responder's Second, and the reverse, so each keystream meets its
  // twin at the peer. Swapping them on one side only would garble both directions.
  if (is_initiator_) {
    t.First = pair(security::kInitiatorSendKey, security::kInitiatorSendIv);
    t.Second = pair(security::kResponderSendKey, security::kResponderSendIv);
  } else {
    t.First = pair(security::kResponderSendKey, security::kResponderSendIv);
    t.Second = pair(security::kInitiatorSendKey, security::kInitiatorSendIv);
  }
  return t;
}

void SecureChannelHandshake::RequireCompleted() const {
  // The transforms are tested along with the flag, because the callers dereference them straight
  // afterwards.
  if (!is_completed_ || !first_transform_ || !second_transform_) throw InvalidOperationError(text::kNotCompleted);
}

void SecureChannelHandshake::TransformOutgoing(std::span<const uint8_t> input, std::span<uint8_t> output) {
  RequireCompleted();
  // The output must be at least as long as the input, or InvalidArgumentError is thrown. Each
  // direction has its own keystream position, so sending does not disturb receiving.
  first_transform_->Transform(input, output);
}

void SecureChannelHandshake::TransformOutgoing(std::span<const uint8_t> input, std::size_t inOffset,
                                               std::size_t count, std::span<uint8_t> output, std::size_t outOffset) {
  RequireCompleted();
  first_transform_->Transform(input, inOffset, count, output, outOffset);
}

void SecureChannelHandshake::TransformIncoming(std::span<const uint8_t> input, std::span<uint8_t> output) {
  RequireCompleted();
  second_transform_->Transform(input, output);
}

void SecureChannelHandshake::TransformIncoming(std::span<const uint8_t> input, std::size_t inOffset,
                                               std::size_t count, std::span<uint8_t> output, std::size_t outOffset) {
  RequireCompleted();
  second_transform_->Transform(input, inOffset, count, output, outOffset);
}

NtlmClientContext& SecureChannelHandshake::Ntlm() {
  // NtlmReset keeps the context object, so this check still passes after a reset.
  if (!ntlm_) throw InvalidOperationError(text::kNtlmNotNegotiated);
  return *ntlm_;
}

// Makes the responder's key pair ahead of time, so that Respond need not generate one for an offer
// of the own group. Calling it again, or after the start, does nothing. It belongs after
// NtlmNegotiate, which discards a waiting pair.
void SecureChannelHandshake::PrepareResponder() {
  if (is_started_ || prepared_agreement_) return;
  prepared_agreement_ = NewKeyAgreement(security::kGroupPrime, security::kGroupGenerator);
}

std::vector<uint8_t> SecureChannelHandshake::NtlmNegotiate() {
  // A new sign-in starts: nothing made for an earlier one serves it.
  prepared_agreement_.reset();
  // The environment is chosen only when the context is first made; later sign-ins reset that same
  // context.
  if (!ntlm_)
    ntlm_ = std::make_unique<NtlmClientContext>(ntlm_environment_ ? *ntlm_environment_ : NtlmEnvironment::System());
  else
    ntlm_->Reset();
  return ntlm_->CreateNegotiate();
}

std::vector<uint8_t> SecureChannelHandshake::NtlmAuthenticate(std::span<const uint8_t> challenge,
                                                              std::string_view domain, std::string_view userName,
                                                              std::string_view password) {
  return Ntlm().ProcessChallenge(challenge, domain, userName, password);
}

void SecureChannelHandshake::NtlmReset() { Ntlm().Reset(); }

std::vector<uint8_t> SecureChannelHandshake::NtlmSign(std::span<const uint8_t> message) {
  return Ntlm().Sign(message);
}

bool SecureChannelHandshake::NtlmVerify(std::span<const uint8_t> message, std::span<const uint8_t> signature) {
  return Ntlm().Verify(message, signature);
}

// Each call gives a new object, since a handshake can be started only once. The handshakes share
// the factory's provider, while the random source and NTLM environment stay at the constructor's
// defaults.
std::shared_ptr<SecureChannelHandshake> SecureChannelHandshakeFactory::Create() const {
  return std::make_shared<SecureChannelHandshake>(provider_);
}

}  // namespace korvi
