// The owner's pending text: sent on its own after the opening, refused when
// its record cannot carry it or the connection has no sender yet.
#include <gtest/gtest.h>

#include <string>

#include "foundation/core/KorviError.h"
#include "protocol/engine/ClientTexts.h"
#include "testsupport/ConnectionCoreFixture.h"

namespace korvi {
namespace {

using client_texts::PendingTextRecord;

TEST_F(ConnectionCoreTest, ThePendingTextGoesToThePeerAfterTheOpening) {
  StartCore();
  ReadOpening();
  // An empty text sends nothing: the next record is the following text's.
  core_->SubmitPendingText("");
  core_->SubmitPendingText("open ticket 42");
  const std::vector<uint8_t> frame = peer_.NextFrame();
  ASSERT_GT(frame.size(), 2u);
  EXPECT_EQ(frame[2], PendingTextRecord::kCode);
  EXPECT_EQ(PendingTextRecord::Decode(frame).text, "open ticket 42");
}

TEST_F(ConnectionCoreTest, APendingTextThatCannotBeSentIsRefused) {
  const std::string fits(PendingTextRecord::kTextArea - 1, 'p');
  const std::string tooLong(PendingTextRecord::kTextArea, 'p');
  EXPECT_NO_THROW(ConnectionCore::RefusePendingTextTooLong(fits));
  EXPECT_THROW(ConnectionCore::RefusePendingTextTooLong(tooLong), InvalidArgumentError);
  // Before the connection has its sender there is no one to send it.
  EXPECT_THROW(core_->SubmitPendingText("early"), InvalidOperationError);
  StartCore();
  ReadOpening();
  EXPECT_THROW(core_->SubmitPendingText(tooLong), InvalidArgumentError);
  core_->SubmitPendingText(fits);
  EXPECT_EQ(PendingTextRecord::Decode(peer_.NextFrame()).text, fits);
}

}  // namespace
}  // namespace korvi
