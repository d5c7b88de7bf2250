/*
 * Plays the peer's side of an in-memory connection and checks the first messages a core sends,
 * byte layouts included. The full form goes out unprompted once the core has started; in mode 1 a
 * hello from the peer then draws a second, shorter form. Texts, names and options must be in place
 * before the start, because the opening is built from them. The parameterized tests finish by
 * closing the core and waiting for the end of the stream, so a surplus frame is noticed as well as
 * a missing one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/core/KorviError.h"
#include "testsupport/ConnectionCoreFixture.h"
#include "testsupport/TestCipher.h"

namespace korvi {
namespace {

// The code of a short message is its third byte. A frame too short to have one gives 0, which no
// expected list contains, so it shows up as a mismatch instead of a read past the end.
uint8_t CodeOf(const std::vector<uint8_t>& frame) { return frame.size() > 2 ? frame[2] : 0; }

template <class Record>
std::string TextOf(const std::vector<uint8_t>& frame) {
  return Record::Decode(frame).text;
}

// An empty text means that its message is left out altogether, not sent empty. The length of codes
// also decides how many frames the test reads.
struct OpeningCase {
  const char* name;
  std::string leading;
  std::string trailing;
  std::vector<uint8_t> codes;  // the short-message codes, in order
};

class ConnectionCoreOpeningTest : public ConnectionCoreTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(ConnectionCoreOpeningTest, FullOpeningSendsItsMessagesInOrder) {
  const OpeningCase& c = GetParam();
  core_->SetLeadingText(c.leading);
  core_->SetTrailingText(c.trailing);
  core_->SetClientName("client");
  core_->SetSessionExtraText("extra");
  StartCore();

  const auto frames = ReadOpening(c.codes.size());
  std::vector<uint8_t> codes;
  for (const auto& f : frames) codes.push_back(CodeOf(f));
  EXPECT_EQ(codes, c.codes);

  const ShortRecord1 hello = ShortRecord1::Decode(frames[0]);
  EXPECT_EQ(hello.items, std::vector<uint16_t>{32});
  EXPECT_EQ(ShortRecord5::Decode(frames[1]).value, 1252);
  // Only the first two frames have fixed places. The client name is at index 2 without a leading
  // text and at index 3 with one, so the position is counted along.
  std::size_t next = 2;
  if (!c.leading.empty()) {
    EXPECT_EQ(TextOf<ShortRecord9>(frames[next++]), c.leading);
  }
  EXPECT_EQ(TextOf<ShortRecord10>(frames[next++]), "client");

  const std::vector<uint8_t>& block = frames[next++];
  const ShortRecord18 session = ShortRecord18::Decode(block);
  EXPECT_EQ(session.text, "session");
  EXPECT_EQ(session.SecondText(), "extra");
  EXPECT_EQ(session.secondId, Guid{});  // no session value in the options
  // The session id in its little-endian layout at offset 5.
  ASSERT_GE(block.size(), 21u);
  // Bytes 5 to 20 must read 1 to 16, hence the check for at least 21 bytes before the loop indexes
  // the block.
  for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(block[5 + i], i + 1) << "byte " << int{i};
  if (!c.trailing.empty()) {
    EXPECT_EQ(TextOf<ShortRecord12>(frames[next++]), c.trailing);
  }

  core_->Close(0);
  EXPECT_TRUE(peer_.WaitForEnd());  // nothing more was sent
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConnectionCoreOpeningTest,
    ::testing::Values(OpeningCase{"NoOptionalTexts", "", "", {1, 5, 10, 18}},
                      OpeningCase{"BothOptionalTexts", "lead", "trail", {1, 5, 9, 10, 18, 12}},
                      OpeningCase{"LeadingOnly", "lead", "", {1, 5, 9, 10, 18}}),
    [](const ::testing::TestParamInfo<OpeningCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectionCoreTest, OpeningCarriesTheOptionsSessionValue) {
  MakeCore(0, ConnectionOptions(SequentialGuid()));
  StartCore();
  const auto frames = ReadOpening();
  // Without optional texts the order is 1, 5, 10, 18, which puts the session block at index 3.
  EXPECT_EQ(ShortRecord18::Decode(frames[3]).secondId, SequentialGuid());
  EXPECT_EQ(core_->SessionValue(), SequentialGuid());
}

TEST_F(ConnectionCoreTest, MissingOpeningObjectFailsTheConnectTask) {
  core_ = ConnectionCore::Create(0);
  // The recorders have to be made anew, since the fixture's own ones listen to the core that was
  // just replaced.
  failed_ = std::make_unique<EventRecorder<ConnectionFailedArgs>>(core_->ConnectionFailed);
  ended_ = std::make_unique<EventRecorder<DisconnectedArgs>>(core_->Disconnected);
  // Start itself refuses an empty session id or text with an InvalidArgumentError, so both are set
  // to let the failure come from the worker instead.
  core_->SetSessionId(SequentialGuid());
  core_->SetSessionText("session");
  StartCore();
  ASSERT_TRUE(failed_->WaitFor(1));
  EXPECT_THROW(std::rethrow_exception(failed_->Raised()[0].error), InvalidOperationError);
  // Destroying the core joins its worker, which makes the count of zero below final.
  core_.reset();
  EXPECT_EQ(ended_->Count(), 0u);
}

struct ShortCase {
  const char* name;
  uint16_t helloVersion;
  bool cipher;
  std::size_t frames;  // short opening frames expected
};

class ConnectionCoreShortOpeningTest : public ConnectionCoreTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ConnectionCoreShortOpeningTest, HelloIsAnsweredWithTheShortForm) {
  const ShortCase& c = GetParam();
  MakeCore(1);
  core_->SetSessionExtraText("extra");
  StartCore();
  ReadOpening();  // the full form goes out first in every mode
  // The cipher has to be set before the hello is sent, because the hello triggers the answer and
  // the cipher decides whether a fourth frame follows.
  if (c.cipher) core_->SetCipher(std::make_shared<TestCipher>());

  peer_.Send(ShortRecord1{c.helloVersion, 8, "peer", {}}.ToBytes());
  std::vector<std::vector<uint8_t>> frames;
  for (std::size_t i = 0; i < c.frames; ++i) frames.push_back(peer_.NextFrame());

  EXPECT_EQ(ShortRecord5::Decode(frames[0]).value, 1252);
  const ShortRecord18 session = ShortRecord18::Decode(frames[1]);
  EXPECT_EQ(session.text, "session");
  EXPECT_EQ(session.firstId, SequentialGuid());
  EXPECT_EQ(session.SecondText(), "");  // the short form leaves the second text out
  EXPECT_EQ(frames[1].size(), 37u + 8u);  // ends right after "session" and its zero byte
  // The answer carries the lower of the peer's version and 9, so a hello with 12 is answered with
  // 9.
  EXPECT_EQ(ShortRecord64::Decode(frames[2]).value, std::min<uint16_t>(c.helloVersion, 9));
  if (c.frames == 4) {
    EXPECT_EQ(ShortRecord7::Decode(frames[3]), ShortRecord7::Make(1, true));
  }

  core_->Close(0);
  EXPECT_TRUE(peer_.WaitForEnd());
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ConnectionCoreShortOpeningTest,
    ::testing::Values(ShortCase{"Version9WithCipher", 9, true, 4}, ShortCase{"Version9WithoutCipher", 9, false, 3},
                      ShortCase{"Version12IsCappedAt9", 12, false, 3}),
    [](const ::testing::TestParamInfo<ShortCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvi
