/*
 * Checks that a rejected certificate travels inside its exception without loss: from the
 * constructor, through a throw and a catch by reference, to a copy the catching code can change
 * and keep. One helper supplies the same certificate record to most of the tests, so expected
 * values can be rebuilt instead of stored. The remaining tests cover replacing the record, a
 * record without details, and the single log entry made on construction.
 */
#include <gtest/gtest.h>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/RecordingLogSink.h"

namespace korvi {
namespace {

using testing::ScopedLogCapture;

PinnedCertificate MismatchedCertificate() {
  CertificateDetails details;
  details.RawData = {0x30, 0x82, 0x01, 0x0A};
  details.Hash = {1, 2, 3, 4};
  details.DisplayName = "CN=host.example";
  // Fixed times rather than the current clock, so that two calls give equal records; the first
  // test compares the stored record with a freshly built one.
  details.NotBefore = std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'000));
  details.NotAfter = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  return PinnedCertificate{details, result_code::kCertificateNameMismatch, PinMode::None, true};
}

TEST(PinnedCertificateExceptionTest, CarriesTheRecordAndItsCode) {
  const PinnedCertificateException e(MismatchedCertificate());
  EXPECT_EQ(e.HResult(), result_code::kCertificateNameMismatch);
  EXPECT_EQ(e.what(), *ResultCodeMessage(result_code::kCertificateNameMismatch));
  EXPECT_EQ(e.Certificate(), MismatchedCertificate());
  // The assertion ends the test here if the details are missing, before the next line dereferences
  // them.
  ASSERT_TRUE(e.Certificate().Details.has_value());
  EXPECT_EQ(e.Certificate().Details->Format, CertificateDetails::kDerFormat);
  EXPECT_EQ(e.Certificate().Mode, PinMode::None);
}

TEST(PinnedCertificateExceptionTest, CaughtCopyKeepsTheRecordAndTheCallerCanPinIt) {
  // Declared outside the try block because the copy has to outlive the exception, which is gone
  // once the handler ends.
  PinnedCertificate handedBack;
  try {
    throw PinnedCertificateException(MismatchedCertificate());
  } catch (const PinnedCertificateException& e) {
    handedBack = e.Certificate();
  }
  handedBack.Mode = PinMode::MatchHash;
  EXPECT_EQ(handedBack.Details->Hash, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(handedBack.ResultCode, result_code::kCertificateNameMismatch);
}

TEST(PinnedCertificateExceptionTest, SetterReplacesTheRecord) {
  PinnedCertificateException e(MismatchedCertificate());
  // Copied before the setter runs, to show that replacing the record in one exception does not
  // reach through to another.
  const PinnedCertificateException copy = e;
  PinnedCertificate other;
  other.Mode = PinMode::Always;
  e.SetCertificate(other);
  EXPECT_FALSE(e.Certificate().Details.has_value());
  EXPECT_EQ(e.Certificate().Mode, PinMode::Always);
  // A copy made before keeps what it had.
  EXPECT_TRUE(copy.Certificate().Details.has_value());
}

TEST(PinnedCertificateExceptionTest, RecordWithoutDetailsStillHasAMessage) {
  const PinnedCertificateException e(PinnedCertificate{std::nullopt, result_code::kCertificateChainErrors, {}, false});
  EXPECT_FALSE(std::string(e.what()).empty());
}

TEST(PinnedCertificateExceptionTest, IsLoggedOnceWhenMade) {
  // The capture starts before the exception is made, and the inner block destroys the exception
  // before the count, so an entry written on destruction would also break the expected one.
  ScopedLogCapture capture(kLogError, 0);
  { PinnedCertificateException e(MismatchedCertificate()); }
  ASSERT_EQ(capture.Records().size(), 1u);
  EXPECT_EQ(capture.Records()[0].kind, "Exception");
}

}  // namespace
}  // namespace korvi
