/*
 * Drives the NTLM client against a test server that holds an account of its own. The path is
 * NEGOTIATE, the server's CHALLENGE, AUTHENTICATE, then signatures in both directions. The
 * client's state must advance in that order, and Reset is what permits another NEGOTIATE. The
 * clock, random source and machine name are fixed, so results do not depend on the computer
 * running the tests.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/FixedSecureRandom.h"
#include "testsupport/HexBytes.h"
#include "testsupport/NtlmTestServer.h"
#include "testsupport/RecordingLogSink.h"
#include "transports/security/NtlmClientContext.h"
#include "transports/security/NtlmProtocol.h"
#include "transports/security/NtlmText.h"

namespace korvi {
namespace {

constexpr uint32_t kUnicodeChallenge = ntlm::kNegotiateUnicode | ntlm::kNegotiateNtlm | ntlm::kExtendedSessionSecurity |
                                       ntlm::kNegotiateTargetInfo;

NtlmEnvironment TestEnvironment(std::string machine = "WORKSTATION") {
  return NtlmEnvironment{[] { return uint64_t{133'000'000'000'000'000}; },
                         std::make_shared<testing::FixedSecureRandom>(0x11, testing::FixedSecureRandom::Mode::Count),
                         [machine] { return machine; }};
}

// Reads a little-endian 32-bit value; the caller must ensure that four bytes exist at the offset.
// The top byte is widened before the shift because a promoted int could not hold a set bit 31.
uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

std::vector<uint8_t> Vec(const SecretBytes& s) { return {s.begin(), s.end()}; }

// A client and server that have finished signing in with the same credentials, ready to exchange
// signatures.
struct Signed {
  NtlmClientContext context{TestEnvironment()};
  testing::NtlmTestServer server{"CORP", "alice", "s3cret"};
  Signed() {
    context.CreateNegotiate();
    const auto authenticate = context.ProcessChallenge(server.Challenge(kUnicodeChallenge), "CORP", "alice", "s3cret");
    // Fatal gtest assertions cannot be used in a constructor, so a refused sign-in throws and ends
    // the test here instead of confusing the signature checks later.
    if (!server.Authenticate(authenticate)) throw std::runtime_error("server refused the test credentials");
  }
};

TEST(NtlmClientContext, NegotiateMessageHasTheClientFlagsAndNoVersion) {
  NtlmClientContext context(TestEnvironment());
  const auto message = context.CreateNegotiate();
  // The size is 8 bytes of signature, 4 of type, 4 of flags and two 8-byte field descriptors. The
  // optional 8-byte version structure would make it 40.
  ASSERT_EQ(message.size(), 32u);
  EXPECT_EQ(std::vector<uint8_t>(message.begin(), message.begin() + 8),
            std::vector<uint8_t>(ntlm::kSignature.begin(), ntlm::kSignature.end()));
  EXPECT_EQ(Le32(message, 8), 1u);
  EXPECT_EQ(Le32(message, 12), 0x20081217u);
  EXPECT_EQ(Le32(message, 12) & ntlm::kNegotiateVersion, 0u);
  EXPECT_EQ(context.CurrentState(), NtlmClientContext::kNegotiateBuilt);
}

TEST(NtlmClientContext, CallsOutOfOrderFailWithTheState) {
  NtlmClientContext context(TestEnvironment());
  // Before NEGOTIATE there are no signing keys and no challenge to answer, so these calls are
  // refused whatever their arguments.
  EXPECT_THROW(context.Sign(HexBytes("00")), InvalidOperationError);
  EXPECT_THROW(context.Verify(HexBytes("00"), HexBytes("00")), InvalidOperationError);
  EXPECT_THROW(context.ProcessChallenge({}, "", "u", "p"), InvalidOperationError);
  context.CreateNegotiate();
  try {
    context.CreateNegotiate();
    FAIL() << "a second negotiate without reset was accepted";
  } catch (const InvalidOperationError& e) {
    // The error text must carry the current state, which is 1 once NEGOTIATE has been built.
    EXPECT_NE(std::string(e.what()).find('1'), std::string::npos) << e.what();
  }
  context.Reset();
  EXPECT_NO_THROW(context.CreateNegotiate());
}

TEST(NtlmClientContext, MalformedChallengeLeavesTheStateAtOne) {
  NtlmClientContext context(TestEnvironment());
  context.CreateNegotiate();
  try {
    // Signature and type are correct, but the message stops after 12 of the 32 bytes that a
    // challenge needs.
    context.ProcessChallenge(HexBytes("4e 54 4c 4d 53 53 50 00 02 00 00 00"), "", "u", "p");
    FAIL() << "a short challenge was accepted";
  } catch (const ResultCodeException& e) {
    EXPECT_EQ(e.Code(), result_code::kBadStructure);
  }
  EXPECT_EQ(context.CurrentState(), NtlmClientContext::kNegotiateBuilt);
  testing::NtlmTestServer server("", "u", "p");
  // The NEGOTIATE already sent remains valid after the parse failure, so a good challenge succeeds
  // without a Reset.
  EXPECT_NO_THROW(context.ProcessChallenge(server.Challenge(kUnicodeChallenge), "", "u", "p"));
  EXPECT_EQ(context.CurrentState(), NtlmClientContext::kReady);
}

struct LayoutCase {
  const char* name;
  std::string domain;
  std::string user;
  uint32_t challengeFlags;
  uint32_t expectedFlags;
};

TEST(NtlmClientContext, AuthenticateLayoutHasOffsetsInPayloadOrder) {
  // The flags follow the challenge and the inputs: 0x1 for Unicode or 0x2 for OEM text, 0x80000
  // when the server offered extended session security, and 0x1000 when a domain is given. CORP
  // with the Unicode challenge thus gives 0x89201, and with the plain NTLM challenge 0x9202.
  const LayoutCase cases[] = {
      {"empty domain and user", "", "", kUnicodeChallenge, 0x8200 | 0x1 | 0x80000},
      {"domain set", "CORP", "alice", kUnicodeChallenge, 0x8200 | 0x1 | 0x80000 | 0x1000},
      {"no unicode, no extended security", "CORP", "alice", ntlm::kNegotiateNtlm, 0x8200 | 0x2 | 0x1000},
      {"no unicode, empty domain", "", "bob", ntlm::kNegotiateOem, 0x8200 | 0x2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NtlmClientContext context(TestEnvironment("HOST-1"));
    testing::NtlmTestServer server(c.domain, c.user, "pw");
    context.CreateNegotiate();
    // One attribute of type 2 and length 2 holding "A" in UTF-16, then the four-byte end marker:
    // 10 bytes in all.
    const auto target = HexBytes("02 00 02 00 41 00 00 00 00 00");
    const auto message = context.ProcessChallenge(server.Challenge(c.challengeFlags, target), c.domain, c.user, "pw");
    const auto parsed = testing::ParseAuthenticate(message);
    const bool unicode = (c.challengeFlags & ntlm::kNegotiateUnicode) != 0;
    EXPECT_EQ(parsed.Flags, c.expectedFlags);
    EXPECT_EQ(Le32(message, 60), c.expectedFlags);
    // Domain at 64, then user, workstation, LM (empty), NT; the session key's
    // offset is the message length.
    const auto& [lm, nt, domain, user, workstation] = parsed.Fields;
    // For CORP and alice in Unicode, the domain takes 8 bytes from 64, the user 10 from 72 and the
    // workstation 12 from 82. LM and NT then share offset 94, since LM is empty, and the 58-byte
    // NT response ends the message at 152.
    EXPECT_EQ(domain.second, 64u);
    EXPECT_EQ(user.second, 64u + domain.first);
    EXPECT_EQ(workstation.second, user.second + user.first);
    EXPECT_EQ(lm.first, 0u);
    EXPECT_EQ(lm.second, workstation.second + workstation.first);
    EXPECT_EQ(nt.second, lm.second);
    EXPECT_EQ(nt.second + nt.first, message.size());
    EXPECT_EQ(parsed.SessionKeyOffset, message.size());
    EXPECT_EQ(parsed.Domain, Vec(NtlmTextBytes(c.domain, unicode)));
    EXPECT_EQ(parsed.User, Vec(NtlmTextBytes(c.user, unicode)));
    EXPECT_EQ(parsed.Workstation, Vec(NtlmTextBytes("HOST-1", unicode)));
    // A 16-byte proof, the blob's 28-byte fixed part, the target information copied from the
    // challenge and 4 closing bytes: 16 + 28 + 10 + 4 = 58.
    EXPECT_EQ(parsed.NtResponse.size(), 16u + 28u + target.size() + 4u);
    EXPECT_TRUE(server.Authenticate(message)) << "the server does not accept the response";
  }
}

TEST(NtlmClientContext, TargetInfoTooLargeForTheResponseFieldIsRefused) {
  // The NT response carries the target information plus 48 bytes and has a
  // 16-bit length: a peer's 65535-byte target information cannot fit.
  NtlmClientContext context(TestEnvironment());
  testing::NtlmTestServer server("", "u", "p");
  context.CreateNegotiate();
  // With the 48 added bytes the response would be 65583 bytes long, which a 16-bit field would
  // store as 47.
  const std::vector<uint8_t> huge(65535, 0);
  try {
    context.ProcessChallenge(server.Challenge(kUnicodeChallenge, huge), "", "u", "p");
    FAIL() << "an AUTHENTICATE message with a truncated length was built";
  } catch (const ResultCodeException& e) {
    EXPECT_EQ(e.Code(), result_code::kBadStructure);
  }
  // The challenge itself parsed, so the state has moved past NEGOTIATE, but no AUTHENTICATE
  // message was built and signing stays refused. Only a Reset leads on from here.
  EXPECT_EQ(context.CurrentState(), NtlmClientContext::kChallengeParsed);
  EXPECT_THROW(context.Sign(HexBytes("00")), InvalidOperationError);
  // The largest target information that fits still works.
  context.Reset();
  context.CreateNegotiate();
  // 65487 bytes plus 48 is exactly 65535, the largest length the field can hold.
  const std::vector<uint8_t> largest(65535 - 48, 0);
  const auto message = context.ProcessChallenge(server.Challenge(kUnicodeChallenge, largest), "", "u", "p");
  EXPECT_EQ(testing::ParseAuthenticate(message).NtResponse.size(), 65535u);
}

TEST(NtlmClientContext, WrongPasswordIsRefusedByTheServer) {
  NtlmClientContext context(TestEnvironment());
  testing::NtlmTestServer server("CORP", "alice", "right");
  context.CreateNegotiate();
  // The client cannot tell that the password is wrong and builds a well-formed message; only the
  // server's check of the response reveals it.
  EXPECT_FALSE(server.Authenticate(context.ProcessChallenge(server.Challenge(kUnicodeChallenge), "CORP", "alice", "wrong")));
}

TEST(NtlmClientContext, SignaturesCarryVersionAndSequence) {
  Signed s;
  const auto message = HexBytes("68 65 6c 6c 6f");
  const auto first = s.context.Sign(message);
  const auto second = s.context.Sign(message);
  ASSERT_EQ(first.size(), 16u);
  // A signature is 16 bytes: version 1 at offset 0, the checksum at 4 and the sequence number at
  // 12. The number starts at 0 and rises by one per Sign, so the same message signed twice gives
  // different signatures.
  EXPECT_EQ(Le32(first, 0), 1u);
  EXPECT_EQ(Le32(first, 12), 0u);
  EXPECT_EQ(Le32(second, 0), 1u);
  EXPECT_EQ(Le32(second, 12), 1u);
  EXPECT_NE(first, second);
  // The server checks both, in order.
  EXPECT_TRUE(s.server.Verify(message, first));
  EXPECT_TRUE(s.server.Verify(message, second));
}

TEST(NtlmClientContext, VerifyOfTheSameSignatureTwiceSucceedsOnce) {
  Signed s;
  const auto message = HexBytes("01 02 03 04");
  const auto signature = s.server.Sign(message);
  EXPECT_TRUE(s.context.Verify(message, signature));
  // The first success moved the expected number from 0 to 1, so the signature that carries 0 no
  // longer matches. This is how a repeated message is refused.
  EXPECT_FALSE(s.context.Verify(message, signature));
}

TEST(NtlmClientContext, FailedVerifyLeavesTheSequenceNumberAlone) {
  Signed s;
  const auto message = HexBytes("0a 0b 0c");
  const auto signature = s.server.Sign(message);
  auto damaged = signature;
  // Byte 5 lies inside the checksum, so version and sequence number stay correct and only the
  // checksum comparison can fail.
  damaged[5] ^= 0x01;
  const auto other = HexBytes("0a 0b 0d");
  EXPECT_FALSE(s.context.Verify(message, damaged));
  EXPECT_FALSE(s.context.Verify(other, signature));
  // One byte short of the 16-byte signature: a wrong length must return false, not throw.
  EXPECT_FALSE(s.context.Verify(message, std::vector<uint8_t>(signature.begin(), signature.begin() + 15)));
  // The genuine message still checks: the failures did not move the number on.
  EXPECT_TRUE(s.context.Verify(message, signature));
  // The server has moved on to sequence number 1. Accepting this signature shows that the single
  // success above advanced the client by exactly one, with the three failures uncounted.
  const auto next = s.server.Sign(message);
  EXPECT_TRUE(s.context.Verify(message, next));
}

TEST(NtlmClientContext, SecretsNeverReachTheLog) {
  // The capture must exist before the sign-in, because the constructor of Signed handles the
  // password and produces the log lines to be searched. Debug level brings in the most detailed
  // ones.
  testing::ScopedLogCapture capture(kLogDebug);
  Signed s;
  s.context.Sign(HexBytes("00"));
  for (const auto& record : capture.Sink().Records()) {
    EXPECT_EQ(record.message.find("s3cret"), std::string::npos) << record.message;
  }
  // An empty log would pass the password search trivially. Finding a flag name proves that the
  // sign-in's lines were really captured.
  bool sawFlags = false;
  for (const auto& record : capture.Sink().Records())
    sawFlags = sawFlags || record.message.find("NEGOTIATE_UNICODE") != std::string::npos;
  EXPECT_TRUE(sawFlags);
}

TEST(NtlmClientContext, FlagNamesCoverDefinedReservedAndNonBits) {
  EXPECT_EQ(ntlm::NegotiateFlagName(0x1), "NEGOTIATE_UNICODE");
  EXPECT_EQ(ntlm::NegotiateFlagName(0x80000000), "NEGOTIATE_56");
  // Two reserved single bits share one name. A value with several bits, such as 0x3, or with none
  // is not a flag at all and gets a different shared name.
  EXPECT_EQ(ntlm::NegotiateFlagName(0x8), ntlm::NegotiateFlagName(0x100));
  EXPECT_EQ(ntlm::NegotiateFlagName(0x3), ntlm::NegotiateFlagName(0));
  EXPECT_NE(ntlm::NegotiateFlagName(0x3), ntlm::NegotiateFlagName(0x8));
}

}  // namespace
}  // namespace korvi
