// The failure record is the only place a caught failure is classified: each
// kind of failure the client raises gives the record the screens act on.
#include "foundation/clienterrors/FailureRecord.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/errors/ResultCodes.h"

namespace korvi {
namespace {

// Builds a rejection in which only the pinAdmits flag varies. Everything else stays fixed, so the
// two certificate rows of the table below differ in that flag alone.
PinnedCertificate Rejected(bool pinAdmits) {
  CertificateDetails details;
  details.RawData = {0x30, 0x82, 0x01, 0x0A};
  details.Hash = {1, 2, 3, 4};
  details.DisplayName = "CN=host.example";
  return PinnedCertificate{details, result_code::kCertificateNameMismatch, PinMode::None, pinAdmits};
}

// A null exception_ptr stands for no failure, and the record must then convert to false, which
// lets callers test it like a pointer.
TEST(FailureRecordTest, NoFailureIsTheEmptyRecord) {
  const FailureRecord record = FailureRecord::Of(nullptr);
  EXPECT_FALSE(record);
  EXPECT_EQ(record.Kind, FailureKind::None);
  EXPECT_TRUE(record.Text.empty());
}

TEST(FailureRecordTest, EachFailureGivesItsKindCodeAndText) {
  // The rejection sits one level down, inside a plain KorviError with a code of its own. Its row
  // expects the kind and certificate of the inner failure but the code of the outer one,
  // kConnectionFailed.
  const auto wrappedRejection = std::make_exception_ptr(
      KorviError("the TLS upgrade failed", result_code::kConnectionFailed,
                 std::make_exception_ptr(PinnedCertificateException(Rejected(true)))));
  struct Case {
    const char* name;
    std::exception_ptr error;
    FailureKind kind;
    int32_t code;
    // Set only in the rows that throw a ResultCodeException. The others expect nullopt even though
    // Code is filled, so the two fields are not interchangeable.
    std::optional<int32_t> resultCode;
    // Whether the record should hold a certificate. It is false for the rejection no pin admits,
    // although that row still has the kind CertificateRejected.
    bool certificate;
  };
  const Case cases[] = {
      {"outside the family", std::make_exception_ptr(std::runtime_error("disk full")), FailureKind::General,
       result_code::kUnspecified, std::nullopt, false},
      {"result code", std::make_exception_ptr(ResultCodeException(result_code::kConnectionEnded, "")),
       FailureKind::General, result_code::kConnectionEnded, result_code::kConnectionEnded, false},
      {"access failed", std::make_exception_ptr(AccessFailedException()), FailureKind::SignInRefused,
       result_code::kUnspecified, std::nullopt, false},
      {"access denied code", std::make_exception_ptr(ResultCodeException(result_code::kAccessDenied, "")),
       FailureKind::SignInRefused, result_code::kAccessDenied, result_code::kAccessDenied, false},
      {"certificate a pin admits", std::make_exception_ptr(PinnedCertificateException(Rejected(true))),
       FailureKind::CertificateRejected, result_code::kCertificateNameMismatch, std::nullopt, true},
      {"certificate no pin admits", std::make_exception_ptr(PinnedCertificateException(Rejected(false))),
       FailureKind::CertificateRejected, result_code::kCertificateNameMismatch, std::nullopt, false},
      {"rejection wrapped by a transport", wrappedRejection, FailureKind::CertificateRejected,
       result_code::kConnectionFailed, std::nullopt, true},
  };
  for (const Case& c : cases) {
    // All rows run through the same expectations, so without the trace a failure would not show
    // which row caused it.
    SCOPED_TRACE(c.name);
    const FailureRecord record = FailureRecord::Of(c.error);
    EXPECT_TRUE(record);
    EXPECT_EQ(record.Kind, c.kind);
    EXPECT_EQ(record.Code, c.code);
    EXPECT_EQ(record.ResultCode, c.resultCode);
    EXPECT_EQ(record.Certificate.has_value(), c.certificate);
    EXPECT_FALSE(record.Text.empty());
  }
}

TEST(FailureRecordTest, TheTextFollowsTheMessageWithTheInnerFailures) {
  const auto error = std::make_exception_ptr(KorviError(
      "The connection failed:", result_code::kConnectionFailed, std::make_exception_ptr(std::runtime_error("refused"))));
  // The outer message ends in a colon and the inner one is "refused"; the expected text joins them
  // with a single space.
  EXPECT_EQ(FailureRecord::Of(error).Text, "The connection failed: refused");
}

TEST(FailureRecordTest, ARefusalKeepsItsSecondValue) {
  // The first argument, 1, must come back as RefusalValue, separate from the result code checked
  // after it.
  const FailureRecord record = FailureRecord::Of(std::make_exception_ptr(ResultCodePairException(1, 0xC004C01C)));
  EXPECT_EQ(record.RefusalValue, 1u);
  EXPECT_EQ(record.ResultCode, result_code::kConnectionFailed);
}

}  // namespace
}  // namespace korvi
