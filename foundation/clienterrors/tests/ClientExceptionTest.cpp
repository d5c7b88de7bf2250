/*
 * Checks what the client exceptions promise their catchers: how messages are put together, which
 * code HResult() carries, and how many log records construction leaves behind. Logging is observed
 * through a ScopedLogCapture, which has to exist before the exception is made, because reporting
 * happens in the constructor.
 */
#include "foundation/clienterrors/ClientException.h"

#include <gtest/gtest.h>

#include "foundation/clienterrors/ResourceStrings.h"
#include "foundation/clienterrors/StatusTextTable.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/RecordingLogSink.h"

namespace korvi {
namespace {

using testing::ScopedLogCapture;

TEST(ClientExceptionTest, ResultCodeMessageIsDetailThenCodeText) {
  const auto text = *ResultCodeMessage(result_code::kBadStructure);
  const ResultCodeException bare(result_code::kBadStructure, "");
  EXPECT_EQ(bare.what(), text);
  EXPECT_EQ(bare.Code(), result_code::kBadStructure);
  EXPECT_EQ(bare.HResult(), result_code::kBadStructure);
  // The detail is joined without a separator, so "abc" stands directly before the code's text.
  const ResultCodeException withDetail(result_code::kBadStructure, "abc");
  EXPECT_EQ(withDetail.what(), "abc" + text);
}

TEST(ClientExceptionTest, PairTakesValueThenCode) {
  // The code goes in as unsigned and comes back as the equal-bit int32_t, which is the form
  // kNetworkFailure is compared in.
  const ResultCodePairException e(7, 0xC004C001);
  EXPECT_EQ(e.Value(), 7u);
  EXPECT_EQ(e.Code(), result_code::kNetworkFailure);
  EXPECT_EQ(e.HResult(), result_code::kNetworkFailure);
}

TEST(ClientExceptionTest, CodedExceptionKeepsCodeInStatusAndLogsTwice) {
  ScopedLogCapture capture(kLogError, 0);
  const CodedException e(result_code::kConnectionFailed);
  EXPECT_EQ(e.Status(), result_code::kConnectionFailed);
  EXPECT_EQ(e.HResult(), kUnspecifiedFailure);
  // One record comes from the base constructor's report, the other from the extra line with the
  // code's text.
  EXPECT_EQ(capture.Records().size(), 2u);
}

TEST(ClientExceptionTest, ReportFlagDecidesLogging) {
  ScopedLogCapture capture(kLogError, 0);
  { SilentFailureException e; }
  // SilentFailureException passes report = false, so construction leaves no record; the
  // ProtocolException below adds exactly one to the same capture.
  EXPECT_TRUE(capture.Records().empty());
  { ProtocolException e("channel 3 differs from channel 2"); }
  ASSERT_EQ(capture.Records().size(), 1u);
  EXPECT_EQ(capture.Records()[0].kind, "Exception");
  EXPECT_NE(capture.Records()[0].message.find("channel 3 differs from channel 2"), std::string::npos);
}

TEST(ClientExceptionTest, FixedTextClassesCarryTheirCodes) {
  EXPECT_EQ(ClientFailureException().HResult(), result_code::kClientFailure);
  EXPECT_EQ(CertificateRejectedCodeException().HResult(), result_code::kCertificateRejected);
  // Its message is the same as that of the class above, but it is built without a code, so the
  // default remains.
  EXPECT_EQ(CertificateRejectedClientException().HResult(), kUnspecifiedFailure);
  EXPECT_EQ(ConnectFailedException(result_code::kNetworkFailure).HResult(), result_code::kNetworkFailure);
  // Without a detail the plain text is used, not the detail pattern with its {0}.
  EXPECT_EQ(std::string(ProtocolException().what()), ResourceStrings::Protocol());
}

}  // namespace
}  // namespace korvi
