/*
 * Checks what the foundation exceptions carry, namely message, code, detail and inner exception,
 * and which of them write to the log.
 */
#include "foundation/errors/FoundationExceptions.h"

#include <gtest/gtest.h>

#include "testsupport/RecordingLogSink.h"

namespace korvi {
namespace {

TEST(FoundationExceptionsTest, CodedErrorKeepsMessageCodeDetailAndText) {
  const CodedErrorException e("message", nullptr, 7, "detail");
  EXPECT_STREQ(e.what(), "message");
  EXPECT_EQ(e.Code(), 7);
  EXPECT_EQ(e.Detail(), "detail");
  EXPECT_EQ(e.Text(), "Error code 7");
  EXPECT_EQ(e.Inner(), nullptr);

  // The message-only constructor never formats a text, so Text is empty here and not "Error code
  // 0".
  const CodedErrorException plain("m");
  EXPECT_EQ(plain.Code(), 0);
  EXPECT_TRUE(plain.Text().empty());
  EXPECT_TRUE(plain.Detail().empty());
}

TEST(FoundationExceptionsTest, InnerExceptionIsKept) {
  const auto inner = std::make_exception_ptr(std::runtime_error("inner"));
  const FoundationException e("outer", inner);
  try {
    std::rethrow_exception(e.Inner());
  } catch (const std::runtime_error& r) {
    EXPECT_STREQ(r.what(), "inner");
  }
}

TEST(FoundationExceptionsTest, LoggedExceptionWritesOneLineOnlyWhenLevelAllows) {
  {
    // The capture sets the level for its block; at kLogNone the same constructor leaves no record.
    testing::ScopedLogCapture capture(kLogNone, 0);
    LoggedFoundationException e;
    EXPECT_TRUE(capture.Records().empty());
  }
  {
    testing::ScopedLogCapture capture(kLogDebug, 0);
    LoggedFoundationException e;
    EXPECT_EQ(capture.Records().size(), 1u);
    // Derives from the base that does not log, so the count stays at 1.
    PlainFoundationException quiet;
    EXPECT_EQ(capture.Records().size(), 1u);
  }
}

}  // namespace
}  // namespace korvi
