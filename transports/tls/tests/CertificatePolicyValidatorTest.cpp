// The certificate policy's decisions over real certificates made at test time.
#include <gtest/gtest.h>

#include "foundation/errors/ResultCodes.h"
#include "testsupport/TestCertificates.h"
#include "transports/tls/CertificateChain.h"
#include "transports/tls/CertificatePolicyValidator.h"
#include "transports/tls/CertificateText.h"
#include "transports/tls/PlatformTrustEvaluator.h"
#include "transports/tls/PolicyErrors.h"

namespace korvi {
namespace {

using namespace policy_errors;

// The flags are bits: 1 is no certificate, 2 a name mismatch, 4 chain errors. So 6 (4 and 2) must
// give the chain code 0xC004C02F and not the name code 0xC004C02E, while 5 and 7 contain bit 1 and
// give 0xC004C02D. The 8 lies outside the three bits and has a code of its own.
TEST(PolicyErrorsToCodeTest, NoCertificateWinsOverChainErrorsAndChainErrorsOverNameMismatch) {
  const std::pair<int32_t, uint32_t> cases[] = {
      {0, 0}, {1, 0xC004C02D}, {5, 0xC004C02D}, {6, 0xC004C02F}, {2, 0xC004C02E}, {8, 0xC004C030}, {7, 0xC004C02D},
  };
  // The codes have their top bit set, so they are compared as unsigned values; a failure prints
  // the flags of the row.
  for (const auto& [flags, code] : cases) EXPECT_EQ(static_cast<uint32_t>(PolicyErrorsToCode(flags)), code) << flags;
}

class PolicyTest : public ::testing::Test {
 protected:
  // With a null identity the details stay unset, which gives a pin that has a mode but no hash to
  // compare.
  static PinnedCertificate Pin(PinMode mode, const TestIdentity* of) {
    PinnedCertificate pinned;
    pinned.Mode = mode;
    if (of) pinned.Details = DetailsOf(of->certificate.get());
    return pinned;
  }
  // Only the statuses are filled in and Elements stays empty, so this chain suits the managed
  // strategy; the platform evaluator denies a chain without elements.
  static std::shared_ptr<const CertificateChain> ChainWith(std::vector<int32_t> statuses) {
    auto chain = std::make_shared<CertificateChain>();
    for (int32_t status : statuses) chain->Statuses.push_back({status, "test status"});
    return chain;
  }

  // GoogleTest builds a new fixture for each test, so these certificates are made anew every time.
  // ca_ must stay declared before issued_, which is signed with it during construction.
  TestIdentity ca_ = TestCertificates::MakeCa("Policy Test CA");
  TestIdentity issued_ = TestCertificates::Issue(ca_, {"server.test", {"server.test"}, {}});
  TestIdentity selfSigned_ = TestCertificates::SelfSigned({"self.test", {"self.test"}, {}});
  // Never presented as a server's certificate; it only supplies a hash that matches neither of the
  // two above.
  TestIdentity other_ = TestCertificates::SelfSigned({"other.test", {"other.test"}, {}});
};

// One row per edge case of the managed strategy.
TEST_F(PolicyTest, ManagedStrategyDecisions) {
  // flags and statuses are what the validator is told, accepted and remaining what it must answer.
  // selfSignedCertificate picks the certificate that is presented.
  struct Case {
    const char* name;
    bool acceptAny;
    std::optional<PinnedCertificate> pinned;
    bool selfSignedCertificate;
    int32_t flags;
    std::vector<int32_t> statuses;
    bool accepted;
    int32_t remaining;
  };
  // The hash rows belong together. A matching hash excuses an untrusted root when the certificate
  // is self-signed and that is its sole status: the issued certificate with the same status is
  // refused, and so is the self-signed one once kNotTimeValid joins it. Without an untrusted root,
  // the issued certificate's hash excuses both the date and the name. Accepting through a pin or
  // accept-any does not clear the errors, so remaining still equals the flags in those rows.
  const Case cases[] = {
      {"no errors", false, std::nullopt, false, kNone, {}, true, 0},
      {"a present certificate clears flag 1", false, std::nullopt, false, kNoCertificate, {}, true, 0},
      {"untrusted root on a self-signed certificate, hash pinned", false, Pin(PinMode::MatchHash, &selfSigned_), true,
       kChainErrors, {chain_status::kUntrustedRoot}, true, kChainErrors},
      {"untrusted root on an issued certificate, hash pinned", false, Pin(PinMode::MatchHash, &issued_), false,
       kChainErrors, {chain_status::kUntrustedRoot}, false, kChainErrors},
      {"name mismatch and chain errors, hash pinned", false, Pin(PinMode::MatchHash, &issued_), false,
       kNameMismatch | kChainErrors, {chain_status::kNotTimeValid}, true, kNameMismatch | kChainErrors},
      {"another certificate's hash", false, Pin(PinMode::MatchHash, &other_), true, kChainErrors,
       {chain_status::kUntrustedRoot}, false, kChainErrors},
      {"mode 1 without details never matches", false, Pin(PinMode::MatchHash, nullptr), true, kChainErrors,
       {chain_status::kUntrustedRoot}, false, kChainErrors},
      {"name mismatch without override", false, std::nullopt, false, kNameMismatch, {}, false, kNameMismatch},
      {"mode 2 accepts anything", false, Pin(PinMode::Always, nullptr), false, kChainErrors | kNameMismatch,
       {chain_status::kRevoked}, true, kChainErrors | kNameMismatch},
      {"accept-any accepts anything", true, std::nullopt, false, kChainErrors, {chain_status::kNotSignatureValid},
       true, kChainErrors},
      {"expired self-signed, hash pinned: not an untrusted root", false, Pin(PinMode::MatchHash, &selfSigned_), true,
       kChainErrors, {chain_status::kUntrustedRoot, chain_status::kNotTimeValid}, false, kChainErrors},
  };
  for (const Case& c : cases) {
    // The host is the same in every row, even for the certificate made out to self.test: a name
    // mismatch enters through the flags and is not worked out from the host here.
    CertificatePolicyValidator validator(c.acceptAny, c.pinned, "server.test");
    const TestIdentity& presented = c.selfSignedCertificate ? selfSigned_ : issued_;
    CertificatePolicyValidator::Record record;
    // The mask takes bit 1 off before the call, so the second row reaches the managed strategy as
    // 0. That Validate clears the bit itself is shown by the next test.
    const bool accepted = validator.ValidateManaged(presented.certificate, ChainWith(c.statuses),
                                                    c.flags & ~kNoCertificate, record);
    EXPECT_EQ(accepted, c.accepted) << c.name;
    // A refused certificate must leave a record just as an accepted one does. The assertion also
    // guards the dereferences below.
    ASSERT_TRUE(record.has_value()) << c.name;
    EXPECT_EQ(record->RemainingErrors(), c.remaining) << c.name;
    // Pointers are compared: the record must hold the very certificate that was presented.
    EXPECT_EQ(record->Certificate().get(), presented.certificate.get()) << c.name;
  }
}

TEST_F(PolicyTest, ValidateClearsTheNoCertificateFlagWhenACertificateIsPresent) {
  CertificatePolicyValidator validator(false, std::nullopt, "server.test");
  CertificatePolicyValidator::Record record;
  EXPECT_TRUE(validator.Validate(issued_.certificate, ChainWith({}), kNoCertificate, record));
  EXPECT_EQ(record->RemainingErrors(), 0);
}

// A pinned hash has nothing to be compared with when no certificate came, so it refuses like
// having no pin at all; PinMode::Always needs no certificate. The refusal still writes a record,
// with the flag kept.
TEST_F(PolicyTest, WithoutACertificateOnlyAStrongOverrideAccepts) {
  CertificatePolicyValidator::Record record;
  EXPECT_FALSE(CertificatePolicyValidator(false, std::nullopt, "server.test").Validate(nullptr, nullptr, kNoCertificate, record));
  EXPECT_EQ(record->RemainingErrors(), kNoCertificate);
  EXPECT_FALSE(CertificatePolicyValidator(false, Pin(PinMode::MatchHash, &issued_), "server.test")
                   .Validate(nullptr, nullptr, kNoCertificate, record));
  EXPECT_TRUE(CertificatePolicyValidator(false, Pin(PinMode::Always, nullptr), "server.test")
                  .Validate(nullptr, nullptr, kNoCertificate, record));
}

TEST_F(PolicyTest, PlatformStrategyTrustsWhatTheTrustStoreTrustsAndOtherwiseAsksTheOverride) {
  auto anchors = TrustAnchors::FromCertificates({ca_.certificate.get()});
  auto chain = std::make_shared<CertificateChain>();
  // The leaf alone is enough, because ca_ signed it directly and is among the anchors.
  chain->Elements.push_back(issued_.certificate);

  CertificatePolicyValidator::Record record;
  // The platform trusts it: even a flag the TLS layer reported is cleared.
  CertificatePolicyValidator trusting(false, std::nullopt, "server.test", anchors);
  EXPECT_TRUE(trusting.ValidateWithPlatform(issued_.certificate, chain, kNameMismatch, record));
  EXPECT_EQ(record->RemainingErrors(), 0);

  // Wrong host: the platform refuses, and nothing overrides.
  CertificatePolicyValidator wrongHost(false, std::nullopt, "elsewhere.test", anchors);
  EXPECT_FALSE(wrongHost.ValidateWithPlatform(issued_.certificate, chain, kNameMismatch, record));
  EXPECT_EQ(record->RemainingErrors(), kNameMismatch);

  // A matching pinned hash accepts whatever the flags.
  CertificatePolicyValidator pinned(false, Pin(PinMode::MatchHash, &issued_), "elsewhere.test", anchors);
  // The host is again one the certificate does not name, so the platform refuses and the
  // acceptance can come from the pin alone. That is why the flags remain, where the platform's own
  // trust cleared them.
  EXPECT_TRUE(pinned.ValidateWithPlatform(issued_.certificate, chain, kNameMismatch | kChainErrors, record));
  EXPECT_EQ(record->RemainingErrors(), kNameMismatch | kChainErrors);

  // Flags 0: accepted without asking the platform at all (an empty chain would be denied).
  EXPECT_TRUE(wrongHost.ValidateWithPlatform(issued_.certificate, nullptr, kNone, record));
}

// kUnspecified is the answer for a chain that leads to an anchor and names the host. A chain that
// can be judged but fails gives kRecoverableTrustFailure; a null chain or one without elements
// gives kDeny.
TEST_F(PolicyTest, PlatformEvaluatorAnswersInTheTrustResults) {
  auto anchors = TrustAnchors::FromCertificates({ca_.certificate.get()});
  CertificateChain chain;
  chain.Elements.push_back(issued_.certificate);
  EXPECT_EQ(PlatformTrustEvaluator::Evaluate(&chain, "server.test", *anchors), platform_trust::kUnspecified);
  EXPECT_EQ(PlatformTrustEvaluator::Evaluate(&chain, "other.test", *anchors), platform_trust::kRecoverableTrustFailure);
  EXPECT_EQ(PlatformTrustEvaluator::Evaluate(nullptr, "server.test", *anchors), platform_trust::kDeny);
  CertificateChain empty;
  EXPECT_EQ(PlatformTrustEvaluator::Evaluate(&empty, "server.test", *anchors), platform_trust::kDeny);
  CertificateChain selfSigned;
  selfSigned.Elements.push_back(selfSigned_.certificate);
  // The host name fits this certificate, so the failure comes from its root being absent from the
  // anchors.
  EXPECT_EQ(PlatformTrustEvaluator::Evaluate(&selfSigned, "self.test", *anchors),
            platform_trust::kRecoverableTrustFailure);
}

TEST_F(PolicyTest, ChainVerificationReportsUntrustedRootsAndPartialChains) {
  auto anchors = TrustAnchors::FromCertificates({ca_.certificate.get()});
  EXPECT_TRUE(VerifyServerChain(issued_.certificate.get(), nullptr, *anchors).Statuses.empty());

  // A self-signed certificate is its own root, so the chain is complete but ends outside the
  // anchors.
  const CertificateChain selfSigned = VerifyServerChain(selfSigned_.certificate.get(), nullptr, *anchors);
  ASSERT_FALSE(selfSigned.Statuses.empty());
  EXPECT_EQ(selfSigned.Statuses.front().Status, chain_status::kUntrustedRoot);

  // With no anchors the issuer of issued_ cannot be found, so the chain breaks off before any
  // root. This is reported differently from a root that was reached but is not trusted.
  auto noRoots = TrustAnchors::FromCertificates({});
  const CertificateChain partial = VerifyServerChain(issued_.certificate.get(), nullptr, *noRoots);
  ASSERT_FALSE(partial.Statuses.empty());
  EXPECT_EQ(partial.Statuses.front().Status, chain_status::kPartialChain);
}

TEST_F(PolicyTest, NamesMatchAsDnsNamesOrAsIpAddresses) {
  // The certificate carries one DNS name and one IP address, so both kinds of match can be tried
  // on it.
  TestIdentity both = TestCertificates::Issue(ca_, {"both", {"localhost"}, {"127.0.0.1"}});
  EXPECT_TRUE(CertificateMatchesHost(both.certificate.get(), "localhost"));
  EXPECT_TRUE(CertificateMatchesHost(both.certificate.get(), "LOCALHOST"));
  EXPECT_TRUE(CertificateMatchesHost(both.certificate.get(), "127.0.0.1"));
  EXPECT_FALSE(CertificateMatchesHost(both.certificate.get(), "127.0.0.2"));
  // issued_ lists no address, so an address never matches it, and an empty host matches nothing.
  EXPECT_FALSE(CertificateMatchesHost(issued_.certificate.get(), "127.0.0.1"));
  EXPECT_FALSE(CertificateMatchesHost(issued_.certificate.get(), ""));
}

TEST_F(PolicyTest, DetailsCarryTheDerBytesAndTheirSha256) {
  const CertificateDetails details = DetailsOf(issued_.certificate.get());
  EXPECT_EQ(details.Format, 1);
  ASSERT_FALSE(details.RawData.empty());
  EXPECT_EQ(details.Hash.size(), 32u);
  // EVP_Digest writes straight into this buffer, so it needs its 32 bytes, the length of a SHA-256
  // digest, beforehand. Hashing RawData again proves that Hash covers exactly those bytes.
  std::vector<uint8_t> digest(32);
  unsigned int size = 0;
  EVP_Digest(details.RawData.data(), details.RawData.size(), digest.data(), &size, EVP_sha256(), nullptr);
  EXPECT_EQ(details.Hash, digest);
  EXPECT_NE(details.DisplayName.find("server.test"), std::string::npos);
  EXPECT_LT(details.NotBefore, details.NotAfter);
}

}  // namespace
}  // namespace korvi
