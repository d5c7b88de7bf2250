/*
 * Plays encoded messages from a fake peer into a running ConnectionCore and checks the arguments
 * of the events they raise. Expect carries the path for nearly all checks: it subscribes, sends
 * the bytes, waits for one event and returns its arguments, so a single line pairs a message with
 * the values it must give. Several expected values look different from what was sent, because a
 * negative field comes back as its unsigned bit pattern. The last test takes the failure path,
 * where a subscriber's exception ends the session with an error code.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "protocol/wire/ChannelMessages.h"
#include "testsupport/ConnectionCoreFixture.h"

namespace korvi {
namespace {

// A started core whose opening the peer has read; each test plays messages
// and waits for the event they must raise.
class ConnectionCoreEventsTest : public ConnectionCoreTest {
 protected:
  void SetUp() override {
    ConnectionCoreTest::SetUp();
    StartCore();
    ReadOpening();
  }

  // The recorder is attached before the bytes are sent, so a quick event cannot be missed. If none
  // arrives, the check fails but the test goes on with default arguments, which avoids calling
  // front() on an empty list.
  template <class Args>
  Args Expect(Event<Args>& event, const std::vector<uint8_t>& bytes) {
    EventRecorder<Args> recorder(event);
    peer_.Send(bytes);
    EXPECT_TRUE(recorder.WaitFor(1));
    const auto raised = recorder.Raised();
    return raised.empty() ? Args{} : raised.front();
  }
};

// Lowest byte first: 9 becomes 09 00 00 00.
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

TEST_F(ConnectionCoreEventsTest, ShortMessagesReachTheirEvents) {
  const auto error = Expect(core_->PeerErrorReceived, ShortRecord76{-1, 7}.ToBytes());
  // The first field was sent as -1, and its 32 bits read as unsigned give 0xFFFFFFFF.
  EXPECT_EQ(error.first, 0xFFFFFFFFu);
  EXPECT_EQ(error.second, 7u);

  const auto notice = Expect(core_->DataNoticeReceived, ShortRecord69{3, 5, {1, 2, 3, 4}}.ToBytes());
  EXPECT_EQ(notice.first, 5);  // the u16 at offset 5 comes first
  EXPECT_EQ(notice.second, 3);
  EXPECT_EQ(notice.words, (std::array<uint16_t, 4>{1, 2, 3, 4}));

  // There is no value to compare; the check inside Expect that the event was raised is the whole
  // test.
  Expect(core_->PeerSignalReceived, FakePeer::ShortMessage(11));
  EXPECT_EQ(Expect(core_->Value32Received, ShortRecord68{-2}.ToBytes()).value, 0xFFFFFFFEu);
  EXPECT_EQ(Expect(core_->StatusChanged, ShortRecord66{12}.ToBytes()).status, 12);

  // Read lowest byte first, the 0x80 at the end becomes the top byte and gives 0x8007060504030201.
  // The top bit is set, so the test also shows that a negative 64-bit value survives.
  std::vector<uint8_t> c = {1, 2, 3, 4, 5, 6, 7, 0x80};
  EXPECT_EQ(Expect(core_->Value64Received, FakePeer::ShortMessage(17, c)).value,
            static_cast<int64_t>(0x8007060504030201ull));

  // int32 at 3, bytes at 7 and 8, u16 at 9, 8 bytes at 11, text at 19.
  std::vector<uint8_t> b = Le32(9);
  // After the four bytes of the 9 come the two single bytes, a zero u16, the stamp 8 in eight
  // bytes, and the text with its closing zero, which must not appear in the result.
  b.insert(b.end(), {0xAA, 0xBB, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 'h', 'i', 0});
  const auto flagged = Expect(core_->FlaggedTextReceived, FakePeer::ShortMessage(16, b));
  EXPECT_EQ(flagged.value, 9);
  EXPECT_EQ(flagged.first, 0xAA);
  EXPECT_EQ(flagged.second, 0xBB);
  EXPECT_EQ(flagged.stamp, 8);
  EXPECT_EQ(flagged.text, "hi");

  EXPECT_EQ(Expect(core_->TextNotice, ShortTextRecord{21, "notice"}.ToBytes()).text, "notice");
  EXPECT_EQ(Expect(core_->ValueNotice, ShortRecord7::Make(4, false).ToBytes()).value, 4);
}

TEST_F(ConnectionCoreEventsTest, PeerRecordsReachTheEventOfTheirCode) {
  ShortRecord130 record;
  record.value64 = 64;
  record.texts = {"a", "b", "c", "d"};
  const auto first = Expect(core_->PeerRecordReceived, record.ToBytes());
  ASSERT_TRUE(std::holds_alternative<ShortRecord130>(first.record));
  EXPECT_EQ(std::get<ShortRecord130>(first.record).texts[3], "d");

  // The same record type is sent again with only the code changed, so the code alone decides which
  // event is raised; both events hold a ShortRecord130.
  record.code = 133;
  const auto second = Expect(core_->PeerRecord2Received, record.ToBytes());
  ASSERT_TRUE(std::holds_alternative<ShortRecord130>(second.record));
  EXPECT_EQ(std::get<ShortRecord130>(second.record).value64, 64);
}

TEST_F(ConnectionCoreEventsTest, TwoAndFiveByteMessagesReachTheirEvents) {
  EXPECT_EQ(Expect(core_->FiveByteValueReceived, Int32MessageFE{-1}.ToBytes()).value, 0xFFFFFFFFu);
  // 200 does not fit a signed byte, where it would read as -56, so this shows that the byte is
  // widened without a sign.
  EXPECT_EQ(Expect(core_->ByteNoticeReceived, TwoByteRecord{0xFD, 200}.ToBytes()).value, 200u);
}

TEST_F(ConnectionCoreEventsTest, ChannelMessagesReachTheirEvents) {
  const auto text = Expect(core_->ChannelTextReceived, ChannelRecord64{2, 5, 6, "abc"}.ToBytes());
  EXPECT_EQ(text.value, 5u);
  EXPECT_EQ(text.word, 6);
  EXPECT_EQ(text.text, "abc");

  EXPECT_EQ(Expect(core_->ChannelValueReceived, ChannelRecord66{2, 77}.ToBytes()).value, 77u);

  ChannelRecord128 counters;
  counters.value1 = 1;
  counters.value2 = 2;
  counters.value3 = -3;
  const auto c = Expect(core_->ChannelCountersReceived, counters.ToBytes());
  EXPECT_EQ(c.word, 1);
  // value3 was sent as -3, which is 0xFFFFFFFD when read as unsigned.
  EXPECT_EQ(c.third, 0xFFFFFFFDu);

  // Each identity carries only the value of its own message.
  const auto number = Expect(core_->ChannelIdentityReceived, ChannelRecord160{1, 42}.ToBytes());
  EXPECT_EQ(number.number, 42);
  EXPECT_FALSE(number.id.has_value());
  const auto id = Expect(core_->ChannelIdentityReceived, ChannelRecord161{1, SequentialGuid()}.ToBytes());
  EXPECT_FALSE(id.number.has_value());
  EXPECT_EQ(id.id, SequentialGuid());

  ChannelRecord129 block;
  block.channel = 1;
  block.data = {5, 1, 0, 1};
  EXPECT_EQ(Expect(core_->ChannelBlockReceived, block.ToBytes()).record.data, block.data);
  ChannelRecord137 block2;
  block2.channel = 1;
  block2.data = {7};
  EXPECT_EQ(Expect(core_->BlockReceived, block2.ToBytes()).data.at(0), 7);
}

TEST_F(ConnectionCoreEventsTest, ChannelIntsAreZeroWhenAbsent) {
  const std::array<int32_t, 6> values{1, 2, 3, 4, 5, 6};
  const auto present = Expect(core_->ChannelIntsReceived, ChannelRecord135::Make(true, true, values).ToBytes());
  EXPECT_TRUE(present.present);
  EXPECT_EQ(present.flag, 1);
  EXPECT_EQ(present.values, values);

  // The flag and the values are passed in here too, so the zeros expected below show that nothing
  // of them gets through when the record is marked absent.
  const auto absent = Expect(core_->ChannelIntsReceived, ChannelRecord135::Make(false, true, values).ToBytes());
  EXPECT_FALSE(absent.present);
  EXPECT_EQ(absent.flag, 0);
  EXPECT_EQ(absent.values, (std::array<int32_t, 6>{}));
}

TEST_F(ConnectionCoreEventsTest, ThrowingSubscriberFailsTheBlockOnce) {
  auto throwing = core_->PeerSignalReceived.Subscribe([](const PeerSignalArgs&) { throw std::runtime_error("x"); });
  peer_.Send(FakePeer::ShortMessage(11));
  ASSERT_TRUE(failed_->WaitFor(1));
  EXPECT_THROW(std::rethrow_exception(failed_->Raised()[0].error), std::runtime_error);
  // The peer ends its stream after the failure was reported. This must not raise a second failure,
  // and the end code must still be the one for the subscriber's exception.
  peer_.End();
  EXPECT_EQ(EndCode(), static_cast<int32_t>(0xC004C005));
  EXPECT_EQ(failed_->Count(), 1u);
}

}  // namespace
}  // namespace korvi
