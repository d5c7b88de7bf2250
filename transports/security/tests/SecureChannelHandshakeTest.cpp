/*
 * Plays both sides of the key exchange in memory and checks the keys, the state and the refusals.
 * The initiator makes an offer, the responder answers it with a chosen suite and a proof over a
 * shared context, the initiator checks the proof, and its verdict completes the responder. The
 * tests change one message or one call at a time between these steps. Many then go on with the
 * same objects, to show that a refused call left the state usable.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "testsupport/HexBytes.h"
#include "transports/security/CipherSuites.h"
#include "transports/security/DhKeyAgreement.h"
#include "transports/security/HandshakeChannelCipher.h"
#include "transports/security/SecureChannelHandshake.h"
#include "transports/security/SecurityConstants.h"

namespace korvi {
namespace {

constexpr std::string_view kContext = "session-context";

// Both ends of one exchange together with the messages that pass between them. The order is Start,
// Respond, Finish; the messages are plain members so that a test can alter them between two steps.
struct Pair {
  SecureChannelHandshake initiator;
  SecureChannelHandshake responder;
  KeyExchangeOffer offer;
  // Filled by Start with the suites the initiator supports. Respond does not read it: the caller
  // passes the list the responder is to see.
  std::vector<uint16_t> initiatorSuites;
  KeyExchangeAnswer answer;
  KeyConfirmation confirmation;
  // Written by the responder and handed to the initiator in Finish, as it would be if sent with
  // the answer.
  uint16_t chosen = 0;
  // The initiator's verdict on the proof, which Finish passes on to the responder.
  bool accepted = false;

  void Start() { initiator.StartInitiator(offer, initiatorSuites); }
  void Respond(std::span<const uint8_t> peerSuites) {
    responder.CreateConfirmation(offer, peerSuites, kContext, answer, confirmation, chosen);
  }
  // Passing a context other than kContext makes the initiator check the proof against something
  // the responder did not use.
  void Finish(std::string_view context = kContext) {
    initiator.FinishInitiator(answer, confirmation, chosen, context, accepted);
    responder.Complete(accepted);
  }
  // The whole exchange with the initiator offering exactly `suites`.
  void Run(const std::vector<uint16_t>& suites) {
    Start();
    Respond(SuiteIdsToBytes(suites));
    Finish();
  }
};

// Data sent by one side's outgoing transform comes out of the other side's
// incoming transform, in both directions.
void ExpectChannelWorks(SecureChannelHandshake& a, SecureChannelHandshake& b) {
  const auto plain = CountingBytes(300, 9);
  std::vector<uint8_t> wire(plain.size()), back(plain.size());
  a.TransformOutgoing(plain, wire);
  // Without this a channel that passed plain text through in both directions would succeed.
  EXPECT_NE(wire, plain);
  b.TransformIncoming(wire, back);
  EXPECT_EQ(back, plain);
  // The second direction uses transforms that have not moved yet on a new pair. The function may
  // also be called on a used pair, as long as both ends have processed the same number of bytes in
  // each direction.
  b.TransformOutgoing(plain, wire);
  a.TransformIncoming(wire, back);
  EXPECT_EQ(back, plain);
}

// Pads with zeros on the left up to exactly `size` bytes, so that numbers with leading zero bytes
// still compare equal to fixed-width tables. `size` must be large enough for the number.
std::vector<uint8_t> BigEndian(const BIGNUM* n, std::size_t size) {
  std::vector<uint8_t> out(size);
  BN_bn2binpad(n, out.data(), static_cast<int>(size));
  return out;
}

// PrimeMinus(1) serves two purposes below: as a modulus it is even, and as a group element it is
// the one of order 2.
std::vector<uint8_t> PrimeMinus(unsigned long k) {
  BIGNUM* p = BN_bin2bn(security::kGroupPrime.data(), security::kPrimeBytes, nullptr);
  BN_sub_word(p, k);
  auto out = BigEndian(p, security::kPrimeBytes);
  BN_free(p);
  return out;
}

std::vector<uint8_t> Prime() { return {security::kGroupPrime.begin(), security::kGroupPrime.end()}; }

// Runs a call that must end in a ResultCodeException with the bad-peer-key code. A call that
// returns is recorded as a failure, and another exception type, such as the InvalidOperationError
// of a wrong state, is not caught here and fails the test.
void ExpectBadPeerKey(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "accepted";
  } catch (const ResultCodeException& e) {
    EXPECT_EQ(e.Code(), security::kBadPeerKeyCode) << e.what();
  }
}

TEST(SecureChannelHandshake, GroupTableIsTheRfc3526Prime) {
  // With a null argument OpenSSL allocates the number, and the caller has to free it.
  BIGNUM* reference = BN_get_rfc3526_prime_2048(nullptr);
  EXPECT_EQ(BigEndian(reference, security::kPrimeBytes), Prime());
  BN_free(reference);
  // RFC 3526 names 2 as the generator of this group, while this protocol uses 5. Both ends must
  // use the same one, so the value is pinned here.
  EXPECT_EQ(security::kGroupGenerator[0], 5);
}

TEST(SecureChannelHandshake, BothSidesAgreeForEverySuite) {
  for (const auto& suite : AllCipherSuites()) {
    SCOPED_TRACE(suite.Name);
    Pair p;
    // With a single suite on offer the responder has no choice, so each suite really is exercised.
    p.Run({suite.Id});
    EXPECT_EQ(p.chosen, suite.Id);
    EXPECT_TRUE(p.accepted);
    EXPECT_TRUE(p.initiator.IsCompleted());
    EXPECT_TRUE(p.responder.IsCompleted());
    EXPECT_TRUE(p.initiator.IsInitiator());
    EXPECT_FALSE(p.responder.IsInitiator());
    EXPECT_EQ(p.initiator.CipherSuite(), suite.Id);
    EXPECT_EQ(p.responder.KeySize(), suite.KeySize);
    // Each side makes one nonce and learns the other from the messages; both must end up with the
    // same two in the same roles.
    EXPECT_EQ(p.initiator.InitiatorNonce(), p.responder.InitiatorNonce());
    EXPECT_EQ(p.initiator.ResponderNonce(), p.responder.ResponderNonce());
    EXPECT_EQ(p.initiator.InitiatorNonce().size(), security::kNonceSize);
    ExpectChannelWorks(p.initiator, p.responder);
  }
}

TEST(SecureChannelHandshake, OfferCarriesTheGroupAndTheLocalSuites) {
  Pair p;
  p.Start();
  EXPECT_EQ(p.offer.Prime, Prime());
  EXPECT_EQ(p.offer.Generator, std::vector<uint8_t>{5});
  EXPECT_EQ(p.offer.Nonce, p.initiator.InitiatorNonce());
  // A public value is a number below P, so it never needs more than kPrimeBytes; a shorter
  // encoding is allowed.
  EXPECT_LE(p.offer.PublicValue.size(), security::kPrimeBytes);
  EXPECT_EQ(p.initiatorSuites, LocalSuiteIds());
  EXPECT_TRUE(p.initiator.IsStarted());
  EXPECT_FALSE(p.initiator.IsCompleted());
}

TEST(SecureChannelHandshake, ThePeersOrderOfPreferenceDecides) {
  Pair p;
  p.Start();
  KeyExchangeAnswer answer;
  uint16_t chosen = 0;
  // In text form a suite is two characters whose codes make up the id: "A2" is 0x4132 and "A4" is
  // 0x4134. The larger key is listed second here and must not win.
  p.responder.Respond(p.offer, std::string_view("A2A4"), answer, chosen);
  EXPECT_EQ(chosen, 0x4132);
  EXPECT_EQ(p.responder.CipherSuite(), 0x4132);
}

TEST(SecureChannelHandshake, NoCommonSuiteFailsAndLeavesTheResponderUnstarted) {
  Pair p;
  p.Start();
  KeyExchangeAnswer answer;
  uint16_t chosen = 0;
  // Neither "ZZ" nor "B1" is a supported suite. The next call gives an empty list, which fails in
  // the same way.
  EXPECT_THROW(p.responder.Respond(p.offer, std::string_view("ZZB1"), answer, chosen), InvalidOperationError);
  EXPECT_THROW(p.responder.Respond(p.offer, std::span<const uint8_t>(), answer, chosen), InvalidOperationError);
  EXPECT_FALSE(p.responder.IsStarted());
  EXPECT_EQ(p.responder.CipherSuite(), 0);
  // The same responder can still answer a good list.
  EXPECT_NO_THROW(p.responder.Respond(p.offer, std::string_view("R2"), answer, chosen));
}

TEST(SecureChannelHandshake, UnsupportedSuiteOnFinishFailsAndChangesNothing) {
  Pair p;
  p.Start();
  p.Respond(SuiteIdsToBytes(std::vector<uint16_t>{0x4134}));
  bool accepted = true;
  // The id 0x4135 is not a supported suite. It has to be refused before any state is stored,
  // because the regular Finish below repeats the step with the right id and must succeed.
  EXPECT_THROW(p.initiator.FinishInitiator(p.answer, p.confirmation, 0x4135, kContext, accepted),
               InvalidOperationError);
  EXPECT_FALSE(p.initiator.IsCompleted());
  EXPECT_EQ(p.initiator.CipherSuite(), 0);
  p.Finish();
  EXPECT_TRUE(p.accepted);
}

// A failed proof is a result and not an exception. The initiator derives its keys and completes
// all the same, so its caller must look at `accepted` before using the channel; the responder
// stays unusable because it is told the verdict.
TEST(SecureChannelHandshake, WrongProofIsReportedAndTheInitiatorStillCompletes) {
  Pair p;
  p.Start();
  p.Respond(SuiteIdsToBytes(std::vector<uint16_t>{0x4132}));
  p.Finish("another context");
  EXPECT_FALSE(p.accepted);
  EXPECT_TRUE(p.initiator.IsCompleted());
  std::vector<uint8_t> out(4);
  EXPECT_NO_THROW(p.initiator.TransformOutgoing(CountingBytes(4), out));
  // The responder was told "not accepted": nothing changed there.
  EXPECT_FALSE(p.responder.IsCompleted());
  EXPECT_THROW(p.responder.TransformOutgoing(CountingBytes(4), out), InvalidOperationError);

  Pair q;
  q.Start();
  q.Respond(SuiteIdsToBytes(std::vector<uint16_t>{0x4132}));
  // Here the contexts agree and a single bit of the proof is flipped, so it is the comparison
  // itself that has to notice.
  q.confirmation.Proof[0] ^= 1;
  q.Finish();
  EXPECT_FALSE(q.accepted);
}

TEST(SecureChannelHandshake, ProofsAreComparedWholeAndKeyedToTheSession) {
  Pair p;
  p.Run({0x4134});
  const auto random = CountingBytes(32);
  const auto proof = p.responder.ComputeProof(random, kContext);
  EXPECT_EQ(proof.size(), 32u);  // HMAC-SHA256
  // The proof is keyed with a secret both sides share, so either side can compute it, and
  // verifying means computing it again.
  EXPECT_EQ(p.initiator.ComputeProof(random, kContext), proof);
  EXPECT_TRUE(p.initiator.VerifyProof(proof, random, kContext));
  // The proof cut to 31 bytes matches as far as it goes; a comparison over the shorter length
  // would accept it.
  EXPECT_FALSE(p.initiator.VerifyProof(std::vector<uint8_t>(proof.begin(), proof.end() - 1), random, kContext));
  EXPECT_FALSE(p.initiator.VerifyProof(proof, CountingBytes(32, 1), kContext));
  Pair other;
  // The suite, random bytes and context are the same as before. The session's own key material is
  // all that differs, and it must change the proof.
  other.Run({0x4134});
  EXPECT_NE(other.initiator.ComputeProof(random, kContext), proof);
}

// Walks through the states in order: nothing started, initiator started, responder started, both
// completed. The valid steps in between use the same objects that have just refused a call, so the
// test also shows that those refusals did no damage.
TEST(SecureChannelHandshake, CallsInTheWrongStateFail) {
  SecureChannelHandshake fresh;
  KeyExchangeAnswer answer;
  KeyConfirmation confirmation;
  bool accepted = false;
  EXPECT_THROW(fresh.FinishInitiator(answer, confirmation, 0x4134, kContext, accepted), InvalidOperationError);
  EXPECT_THROW(fresh.Complete(true), InvalidOperationError);
  EXPECT_THROW(fresh.ComputeProof(CountingBytes(32), kContext), InvalidOperationError);
  std::vector<uint8_t> out(1);
  EXPECT_THROW(fresh.TransformIncoming(CountingBytes(1), out), InvalidOperationError);

  Pair p;
  p.Start();
  std::vector<uint16_t> ids;
  KeyExchangeOffer offer;
  // A second start would replace the private value behind an offer that may already have been
  // sent.
  EXPECT_THROW(p.initiator.StartInitiator(offer, ids), InvalidOperationError);
  // A handshake that has made an offer is the initiator and cannot answer one as well.
  EXPECT_THROW(p.initiator.Respond(p.offer, std::string_view("A4"), answer, p.chosen), InvalidOperationError);
  EXPECT_THROW(p.initiator.Complete(true), InvalidOperationError);  // wrong role
  p.Respond(SuiteIdsToBytes(std::vector<uint16_t>{0x4134}));
  EXPECT_THROW(p.responder.FinishInitiator(p.answer, p.confirmation, p.chosen, kContext, accepted),
               InvalidOperationError);  // wrong role
  EXPECT_THROW(p.responder.CreateConfirmation(p.offer, {}, kContext, answer, confirmation, p.chosen),
               InvalidOperationError);
  p.Finish();
  // Once completed, neither side can be finished again, even with the very messages and role that
  // were valid before.
  EXPECT_THROW(p.initiator.FinishInitiator(p.answer, p.confirmation, p.chosen, kContext, accepted),
               InvalidOperationError);
  EXPECT_THROW(p.responder.Complete(true), InvalidOperationError);
}

// The state flags have public setters, so the finishing methods may not rely on them alone: there
// must also be a key agreement to finish.
TEST(SecureChannelHandshake, StartedFlagSetByHandIsNoKeyExchange) {
  SecureChannelHandshake handshake;
  handshake.SetIsStarted(true);
  handshake.SetIsInitiator(true);
  // A public value of 2 and a 32-byte nonce are well formed, so the refusal comes from the missing
  // key agreement and not from the answer.
  KeyExchangeAnswer answer{{2}, CountingBytes(32)};
  KeyConfirmation confirmation;
  bool accepted = false;
  EXPECT_THROW(handshake.FinishInitiator(answer, confirmation, 0x4134, kContext, accepted), InvalidOperationError);
  // Changes the role to responder, so that Complete is not refused merely for the wrong role.
  handshake.SetIsInitiator(false);
  EXPECT_THROW(handshake.Complete(true), InvalidOperationError);
  EXPECT_FALSE(handshake.IsCompleted());
}

TEST(SecureChannelHandshake, CompleteWithFalseOnAStartedResponderChangesNothing) {
  Pair p;
  p.Start();
  p.Respond(SuiteIdsToBytes(std::vector<uint16_t>{0x3333}));
  // A negative verdict neither completes nor resets the exchange: the derived state is kept, and a
  // later Complete(true) still works.
  p.responder.Complete(false);
  EXPECT_TRUE(p.responder.IsStarted());
  EXPECT_FALSE(p.responder.IsCompleted());
  p.responder.Complete(true);
  EXPECT_TRUE(p.responder.IsCompleted());
}

// Each row spoils an offer in one respect. The responder must refuse it with the bad-peer-key code
// and stay unstarted with suite 0, so nothing taken from a bad offer is kept.
TEST(SecureChannelHandshake, SmallOrDegenerateOfferedGroupIsRefused) {
  Pair p;
  p.Start();
  // A copy of a valid offer supplies the fields a row does not test, so that those cannot be the
  // cause of the refusal.
  const auto good = p.offer;
  // A 1024-bit safe prime (RFC 2409 group 2).
  BIGNUM* small = BN_get_rfc2409_prime_1024(nullptr);
  const auto smallPrime = BigEndian(small, 128);
  BN_free(small);
  auto composite = Prime();
  composite[100] ^= 0x10;  // odd, the right size, not prime

  struct Case {
    const char* name;
    std::vector<uint8_t> prime, generator, publicValue, nonce;
  };
  // Public values 0, 1 and P-1 are refused because they fix the shared secret whatever the private
  // value: powers of 0 are 0, powers of 1 are 1, and powers of P-1 are 1 or P-1. P and larger
  // numbers are not reduced elements; P itself would act as 0. The nonce rows lie one byte either
  // side of the required 32, and the 1024-bit row uses 2 for generator and public value, since the
  // good public value belongs to the larger group.
  const Case cases[] = {
      {"1024-bit group", smallPrime, {2}, {2}, good.Nonce},
      {"empty prime", {}, {5}, good.PublicValue, good.Nonce},
      {"even modulus", PrimeMinus(1), {5}, good.PublicValue, good.Nonce},
      {"composite modulus", composite, {5}, good.PublicValue, good.Nonce},
      {"8200-bit modulus", std::vector<uint8_t>(1025, 0xFF), {5}, good.PublicValue, good.Nonce},
      {"generator 0", good.Prime, {0}, good.PublicValue, good.Nonce},
      {"generator 1", good.Prime, {1}, good.PublicValue, good.Nonce},
      {"generator P-1", good.Prime, PrimeMinus(1), good.PublicValue, good.Nonce},
      {"generator P", good.Prime, good.Prime, good.PublicValue, good.Nonce},
      {"empty generator", good.Prime, {}, good.PublicValue, good.Nonce},
      {"public value 0", good.Prime, {5}, {}, good.Nonce},
      {"public value 1", good.Prime, {5}, {1}, good.Nonce},
      {"public value P-1", good.Prime, {5}, PrimeMinus(1), good.Nonce},
      {"public value P", good.Prime, {5}, good.Prime, good.Nonce},
      {"public value above P", good.Prime, {5}, std::vector<uint8_t>(256, 0xFF), good.Nonce},
      {"short nonce", good.Prime, {5}, good.PublicValue, CountingBytes(31)},
      {"long nonce", good.Prime, {5}, good.PublicValue, CountingBytes(33)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new responder for each row, so that one case cannot influence the next.
    SecureChannelHandshake responder;
    const KeyExchangeOffer offer{c.prime, c.generator, c.publicValue, c.nonce};
    KeyExchangeAnswer answer;
    uint16_t chosen = 0;
    ExpectBadPeerKey([&] { responder.Respond(offer, std::string_view("A4"), answer, chosen); });
    EXPECT_FALSE(responder.IsStarted());
    EXPECT_EQ(responder.CipherSuite(), 0);
  }
}

// The prime of one of OpenSSL's named Diffie-Hellman groups.
std::vector<uint8_t> NamedGroupPrime(const char* name) {
  // OpenSSL hands out the named groups through parameter generation: start the operation, name the
  // group, generate, then read P from the result.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
  EXPECT_NE(ctx, nullptr);
  EXPECT_GT(EVP_PKEY_paramgen_init(ctx), 0);
  // The final 0 lets OpenSSL take the length from the terminated string, and the end marker must
  // close the array. The name is not written to; the cast is there because the function takes a
  // non-const pointer.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(name), 0),
                         OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  // The group name belongs to the parameter generation, so it must be set after the init call and
  // before generate.
  EXPECT_GT(EVP_PKEY_CTX_set_params(ctx, params), 0);
  EXPECT_GT(EVP_PKEY_generate(ctx, &key), 0);
  // Starts as null so that OpenSSL allocates the number, which is then freed below.
  BIGNUM* p = nullptr;
  EXPECT_GT(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_FFC_P, &p), 0);
  // The width comes from the prime itself, for example 384 bytes for a 3072-bit group.
  const auto bytes = BigEndian(p, static_cast<std::size_t>(BN_num_bytes(p)));
  BN_free(p);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(ctx);
  return bytes;
}

// A fresh private value is short, but never shorter than twice the strength
// of the group it is used in, and always shorter than the prime.
TEST(SecureChannelHandshake, FreshPrivateValuesAreTwiceTheGroupsStrength) {
  struct Case {
    int primeBits, strength, privateBits;
  };
  // The strengths are the groups' own estimates (the lower ends for 3072 and 4096).
  const Case cases[] = {{2048, 112, 256}, {3072, 130, 320}, {4096, 152, 384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.primeBits);
    EXPECT_EQ(DhPrivateValueBits(c.primeBits), c.privateBits);
    // Twice the strength is the lower limit because finding an exponent of n bits takes about
    // 2^(n/2) steps. The rows give 224 against 256, 260 against 320 and 304 against 384.
    EXPECT_GE(DhPrivateValueBits(c.primeBits), 2 * c.strength);
    EXPECT_LT(DhPrivateValueBits(c.primeBits), c.primeBits);
  }
}

TEST(SecureChannelHandshake, AWellKnownSafePrimeGroupIsAcceptedAndAnyOtherPrimeRefused) {
  Pair p;
  p.Start();
  const auto good = p.offer;
  for (const char* known : {"ffdhe2048", "ffdhe3072", "ffdhe4096", "modp_3072", "modp_4096"}) {
    SCOPED_TRACE(known);
    SecureChannelHandshake responder;
    // 2 lies strictly between 1 and P-1 in each of these groups, so it is valid as generator and
    // as public value, and the prime alone decides the outcome.
    const KeyExchangeOffer offer{NamedGroupPrime(known), {2}, {2}, good.Nonce};
    KeyExchangeAnswer answer;
    uint16_t chosen = 0;
    EXPECT_NO_THROW(responder.Respond(offer, std::string_view("A4"), answer, chosen));
  }
  // Primes, but not safe ones: their groups have small subgroups a generator may lie in.
  for (const char* unsafe : {"dh_2048_224", "dh_2048_256"}) {
    SCOPED_TRACE(unsafe);
    SecureChannelHandshake responder;
    // The same offer as above except for the prime. A safe prime P has (P-1)/2 prime as well,
    // which leaves no small subgroups besides the one of order 2; these two primes lack that
    // property.
    const KeyExchangeOffer offer{NamedGroupPrime(unsafe), {2}, {2}, good.Nonce};
    KeyExchangeAnswer answer;
    uint16_t chosen = 0;
    ExpectBadPeerKey([&] { responder.Respond(offer, std::string_view("A4"), answer, chosen); });
  }
}

TEST(SecureChannelHandshake, APreparedResponderPairAnswersOurGroupAndAnOtherGroupGetsItsOwn) {
  // Our group: the pair made ahead agrees with the initiator's, for every suite.
  for (const auto& suite : AllCipherSuites()) {
    SCOPED_TRACE(suite.Name);
    Pair p;
    // Must come before the offer is answered; the exchange then runs as usual and must not differ
    // in its result.
    p.responder.PrepareResponder();
    p.Run({suite.Id});
    EXPECT_TRUE(p.accepted);
    ExpectChannelWorks(p.initiator, p.responder);
  }
  // Another well-known group gets a pair of its own: a 3072-bit group's public
  // value is longer than any of our 2048-bit group's.
  Pair p;
  p.Start();
  SecureChannelHandshake responder;
  // The pair prepared here belongs to our own group and is of no use for the offer below, so
  // Respond has to make another for the offered prime.
  responder.PrepareResponder();
  const KeyExchangeOffer offer{NamedGroupPrime("modp_3072"), {2}, {2}, p.offer.Nonce};
  KeyExchangeAnswer answer;
  uint16_t chosen = 0;
  ASSERT_NO_THROW(responder.Respond(offer, std::string_view("A4"), answer, chosen));
  // Our group's values fit in 256 bytes, while those of a 3072-bit group take up to 384 and almost
  // always come close to that.
  EXPECT_GT(answer.PublicValue.size(), security::kPrimeBytes);
}

TEST(SecureChannelHandshake, DegenerateAnswerIsRefusedAndTheInitiatorCanStillFinish) {
  Pair p;
  p.Start();
  p.Respond(SuiteIdsToBytes(std::vector<uint16_t>{0x4133}));
  const auto good = p.answer;
  // The answer is held to the same limits as the offer. Zero appears both as an empty value and as
  // a single zero byte, since either encoding gives the same number.
  const std::vector<std::vector<uint8_t>> badValues = {{}, {0}, {1}, PrimeMinus(1), Prime()};
  for (const auto& value : badValues) {
    KeyExchangeAnswer bad{value, good.Nonce};
    bool accepted = true;
    // The same initiator is used for every bad value, so its private value must survive each
    // refusal for the valid Finish at the end to agree on keys.
    ExpectBadPeerKey([&] { p.initiator.FinishInitiator(bad, p.confirmation, p.chosen, kContext, accepted); });
  }
  // The public value is good this time, so it is the nonce of 16 bytes instead of 32 that must be
  // noticed.
  KeyExchangeAnswer shortNonce{good.PublicValue, CountingBytes(16)};
  bool accepted = true;
  ExpectBadPeerKey([&] { p.initiator.FinishInitiator(shortNonce, p.confirmation, p.chosen, kContext, accepted); });
  EXPECT_FALSE(p.initiator.IsCompleted());
  p.Finish();
  EXPECT_TRUE(p.accepted);
  ExpectChannelWorks(p.initiator, p.responder);
}

// Counts the key agreements it hands out. They are real Diffie-Hellman ones, so the exchange still
// has to work from end to end.
class CountingProvider : public KeyAgreementProvider {
 public:
  std::unique_ptr<IKeyAgreement> CreateKeyAgreement() override {
    ++created;
    return std::make_unique<DhKeyAgreement>();
  }
  int created = 0;
};

TEST(SecureChannelHandshake, FactoryHandshakesUseItsProvider) {
  auto provider = std::make_shared<CountingProvider>();
  SecureChannelHandshakeFactory factory;
  factory.SetProvider(provider);
  auto initiator = factory.Create();
  auto responder = factory.Create();
  EXPECT_EQ(initiator->Provider(), provider);
  KeyExchangeOffer offer;
  std::vector<uint16_t> ids;
  initiator->StartInitiator(offer, ids);
  KeyExchangeAnswer answer;
  KeyConfirmation confirmation;
  uint16_t chosen = 0;
  // The initiator's own list goes back in as the peer's preferences, which is why the first entry
  // is expected as the chosen suite below.
  responder->CreateConfirmation(offer, SuiteIdsToBytes(ids), kContext, answer, confirmation, chosen);
  bool accepted = false;
  initiator->FinishInitiator(answer, confirmation, chosen, kContext, accepted);
  responder->Complete(accepted);
  EXPECT_TRUE(accepted);
  // One key agreement for each side; a handshake that went round the provider would leave the
  // count short.
  EXPECT_EQ(provider->created, 2);
  EXPECT_EQ(chosen, ids.front());

  // The engine's channel cipher over the two handshakes.
  HandshakeChannelCipher client(initiator), host(responder);
  auto bytes = CountingBytes(50);
  const auto plain = bytes;
  // Encrypts 7 and then 43 bytes in place, and decrypts the 50 in one call. The cipher must
  // therefore carry its position across calls; the way back splits the decryption at 13 instead.
  client.EncryptBlock(std::span(bytes).first(7));
  client.EncryptBlock(std::span(bytes).subspan(7));
  host.DecryptBlock(bytes);
  EXPECT_EQ(bytes, plain);
  host.EncryptBlock(bytes);
  client.DecryptBlock(std::span(bytes).first(13));
  client.DecryptBlock(std::span(bytes).subspan(13));
  EXPECT_EQ(bytes, plain);
}

TEST(SecureChannelHandshake, NtlmOperationsForwardToTheEmbeddedContext) {
  SecureChannelHandshake handshake;
  // Before the first negotiate there is no context to forward to, so signing and even a reset are
  // refused.
  EXPECT_THROW(handshake.NtlmSign(CountingBytes(3)), InvalidOperationError);
  EXPECT_THROW(handshake.NtlmReset(), InvalidOperationError);
  const auto first = handshake.NtlmNegotiate();
  // Signature 8, type 4, flags 4 and two field descriptors of 8 bytes each make 32, with no
  // payload behind them.
  EXPECT_EQ(first.size(), 32u);
  // A second negotiate resets the context instead of failing.
  EXPECT_EQ(handshake.NtlmNegotiate(), first);
  // The signing key depends on the server's challenge, so a negotiate message alone does not make
  // signing possible.
  EXPECT_THROW(handshake.NtlmSign(CountingBytes(3)), InvalidOperationError);
}

TEST(SecureChannelHandshake, VersionAndNames) {
  SecureChannelHandshake handshake;
  EXPECT_EQ(handshake.HandshakeVersion(), 3);
  EXPECT_EQ(handshake.HandshakeRevision(), 3);
  EXPECT_EQ(SecureChannelHandshake::SupportedSuites(), security::kSupportedSuites);
  // Before an exchange the suite id is 0; asking for its name must not fail, and the key size is 0
  // as well.
  EXPECT_EQ(handshake.CipherSuiteName(), CipherSuiteDisplayName(0));
  EXPECT_FALSE(handshake.IsStarted());
  EXPECT_EQ(handshake.KeySize(), 0);
}

}  // namespace
}  // namespace korvi
