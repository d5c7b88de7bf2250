// The NTLMv2 example published with the NTLM protocol documentation: user
// "User", domain "Domain", password "Password", server challenge
// 0123456789abcdef, client challenge aa x 8, time 0, and the example's
// CHALLENGE message (flags 0xE28A8233, target "Server").
#include <gtest/gtest.h>

#include "testsupport/FixedSecureRandom.h"
#include "testsupport/HexBytes.h"
#include "testsupport/NtlmTestServer.h"
#include "protocol/wire/ByteWriter.h"
#include "transports/security/NtlmClientContext.h"
#include "transports/security/NtlmProtocol.h"
#include "transports/security/NtlmResponseCalculator.h"
#include "transports/security/NtlmText.h"

namespace korvi {
namespace {

const std::vector<uint8_t> kServerChallenge = HexBytes("01 23 45 67 89 ab cd ef");
const std::vector<uint8_t> kClientChallenge = HexBytes("aa aa aa aa aa aa aa aa");
// MsvAvNbDomainName "Domain", MsvAvNbComputerName "Server", MsvAvEOL.
const std::vector<uint8_t> kTargetInfo = HexBytes(
    "02 00 0c 00 44 00 6f 00 6d 00 61 00 69 00 6e 00 01 00 0c 00 53 00 65 00 72 00 76 00 65 00 72 00 00 00 00 00");
const std::vector<uint8_t> kNtOwfV2 = HexBytes("0c 86 8a 40 3b fd 7a 93 a3 00 1e f2 2e f0 2e 3f");
const std::vector<uint8_t> kNtProofStr = HexBytes("68 cd 0a b8 51 e5 1c 96 aa bc 92 7b eb ef 6a 1c");
const std::vector<uint8_t> kSessionBaseKey = HexBytes("8d e4 0c ca db c1 4a 82 f1 5c b0 ad 0d e9 5c a3");

// Copies the secret bytes into an ordinary vector, so that gtest can compare them with the
// expected values above.
std::vector<uint8_t> Vec(const SecretBytes& s) { return {s.begin(), s.end()}; }

// The example's CHALLENGE message: header with version, then target name and
// target information.
std::vector<uint8_t> ExampleChallenge() {
  // "Server" takes 12 bytes in UTF-16, so the target information starts at 56 + 12 = 68 and the
  // whole message is 56 + 12 + 36 = 104 bytes.
  const SecretBytes targetName = Utf16Le("Server");
  // Length of the fixed part: signature 8, type 4, target name fields 8, flags 4, server challenge
  // 8, reserved 8, target information fields 8 and version 8. A change to the fields written below
  // must keep this sum, because both payload offsets are counted from it.
  constexpr uint32_t kPayload = 56;
  std::vector<uint8_t> message(kPayload + targetName.size() + kTargetInfo.size());
  ByteWriter out(message);
  out.Bytes(ntlm::kSignature);
  out.U32(ntlm::kChallengeType);
  // A field descriptor is length, allocated length and offset from the start of the message; the
  // two lengths are equal here.
  out.U16(static_cast<uint16_t>(targetName.size())), out.U16(static_cast<uint16_t>(targetName.size())),
      out.U32(kPayload);
  out.U32(0xE28A8233);
  out.Bytes(kServerChallenge);
  out.U64(0);
  out.U16(static_cast<uint16_t>(kTargetInfo.size())), out.U16(static_cast<uint16_t>(kTargetInfo.size())),
      out.U32(kPayload + static_cast<uint32_t>(targetName.size()));
  out.Bytes(HexBytes("06 00 70 17 00 00 00 0f"));  // version
  out.Bytes(targetName);
  out.Bytes(kTargetInfo);
  return message;
}

// Replaces what would vary between runs: the clock stands at 0, the random source is built from
// 0xaa to give the example's client challenge, and the workstation name is fixed. Without this the
// proof could not be compared with a constant.
NtlmEnvironment ExampleEnvironment() {
  return NtlmEnvironment{[] { return uint64_t{0}; }, std::make_shared<testing::FixedSecureRandom>(0xaa),
                         [] { return std::string("COMPUTER"); }};
}

TEST(NtlmVectors, ResponseKeyIsThePublishedNtOwfV2) {
  EXPECT_EQ(Vec(NtlmResponseCalculator::ResponseKey("Password", "User", "Domain")), kNtOwfV2);
  // The user name is taken in upper case; the domain as it stands.
  EXPECT_EQ(Vec(NtlmResponseCalculator::ResponseKey("Password", "user", "Domain")), kNtOwfV2);
  EXPECT_NE(Vec(NtlmResponseCalculator::ResponseKey("Password", "User", "domain")), kNtOwfV2);
}

TEST(NtlmVectors, ProofAndSessionBaseKeyAreThePublishedOnes) {
  const auto key = NtlmResponseCalculator::ResponseKey("Password", "User", "Domain");
  // The spans have a fixed extent of 8, so both challenges must hold at least 8 bytes. The 0 is
  // the timestamp, which reappears in the blob checked below.
  const auto result = NtlmResponseCalculator::Compute(key, std::span<const uint8_t, 8>(kServerChallenge.data(), 8),
                                                      std::span<const uint8_t, 8>(kClientChallenge.data(), 8), 0,
                                                      kTargetInfo);
  // The NT response starts with the 16-byte proof; the data that the proof covers follows it.
  EXPECT_EQ(std::vector<uint8_t>(result.NtResponse.begin(), result.NtResponse.begin() + 16), kNtProofStr);
  EXPECT_EQ(Vec(result.SessionBaseKey), kSessionBaseKey);
  // Fixed head of the blob: two version bytes, six reserved bytes, the 8-byte time, the client
  // challenge and four reserved bytes, 28 in all.
  const auto blob = HexBytes("01 01 00 00 00 00 00 00  00 00 00 00 00 00 00 00  aa aa aa aa aa aa aa aa 00 00 00 00");
  EXPECT_EQ(std::vector<uint8_t>(result.NtResponse.begin() + 16, result.NtResponse.begin() + 16 + 28), blob);
  // With 36 bytes of target information this is 16 + 28 + 36 + 4 = 84; the last four bytes follow
  // the target information.
  EXPECT_EQ(result.NtResponse.size(), 16 + 28 + kTargetInfo.size() + 4);
}

// Takes the same numbers through the whole message path: the context has to parse the challenge,
// draw its own client challenge and time from the environment, and lay out the reply. An error in
// any of these changes the proof or a parsed field.
TEST(NtlmVectors, ContextAnswersTheExampleChallengeWithThePublishedProof) {
  NtlmClientContext context(ExampleEnvironment());
  context.CreateNegotiate();
  const auto message = context.ProcessChallenge(ExampleChallenge(), "Domain", "User", "Password");
  const auto parsed = testing::ParseAuthenticate(message);
  // An assertion and not an expectation, because the next line would read past the end of a
  // shorter response.
  ASSERT_GE(parsed.NtResponse.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(parsed.NtResponse.begin(), parsed.NtResponse.begin() + 16), kNtProofStr);
  EXPECT_TRUE(parsed.LmResponse.empty());
  EXPECT_EQ(parsed.Domain, Vec(Utf16Le("Domain")));
  EXPECT_EQ(parsed.User, Vec(Utf16Le("User")));
  EXPECT_EQ(parsed.Workstation, Vec(Utf16Le("COMPUTER")));
  // Unicode and extended session security follow the challenge's flags.
  EXPECT_EQ(parsed.Flags, 0x8200u | 0x1u | 0x80000u | 0x1000u);
}

TEST(NtlmVectors, SigningKeysComeFromThePublishedSessionBaseKey) {
  // The context's first signature is made with MD5(base key || client magic || 0).
  NtlmClientContext context(ExampleEnvironment());
  context.CreateNegotiate();
  context.ProcessChallenge(ExampleChallenge(), "Domain", "User", "Password");
  SecretBytes first, second;
  // The first key signs what the client sends and the second what the server sends. The flags
  // checked in the test above lack the key exchange bit 0x40000000, so the session base key serves
  // directly as the input here.
  NtlmResponseCalculator::DeriveSigningKeys(kSessionBaseKey, first, second);
  NtlmMessageSigner expected(first);
  const auto message = HexBytes("50 6c 61 69 6e 74 65 78 74");
  EXPECT_EQ(context.Sign(message), expected.Sign(message));
  // The peer signs with the other direction's key; a context that used one key for both directions
  // would fail here.
  NtlmMessageSigner peer(second);
  const auto reply = HexBytes("01 02 03");
  EXPECT_TRUE(context.Verify(reply, peer.Sign(reply)));
}

}  // namespace
}  // namespace korvi
