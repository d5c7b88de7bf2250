// The record reader over a pipe of hand-made records: framing, the named
// limits, dispatch by the record table and the one failure code.
#include <gtest/gtest.h>

#include "foundation/clienterrors/ClientException.h"
#include "client/signin/NegotiationRecordReader.h"
#include "client/signin/SignInLimits.h"
#include "foundation/errors/ResultCodes.h"
#include "protocol/streams/BlockingPipeStream.h"

namespace korvi::signin {

using namespace result_code;
namespace {

// Builds just the 16-byte record header: total length, type, first payload length, second payload
// length, four bytes each. No payload is appended, so a test can announce lengths that it doesn't
// back with bytes.
std::vector<uint8_t> Header(int32_t total, int32_t type, int32_t first, int32_t second) {
  PayloadWriter out;
  out.I32(total);
  out.I32(type);
  out.I32(first);
  out.I32(second);
  return out.Take();
}

// The tests run on one thread: Feed puts all the bytes in the pipe first, then the reader takes
// them out.
class RecordReaderTest : public ::testing::Test {
 protected:
  // Closing the pipe lets a read past the last byte end instead of waiting for more. Pass false
  // for end when more records are to follow on the same pipe.
  void Feed(std::span<const uint8_t> bytes, bool end = true) {
    pipe_->Write(bytes);
    if (end) pipe_->MarkClosed();
  }

  // Runs one read and returns the code it failed with, or 0 if it came back normally. Another
  // exception type isn't caught here, so it fails the test instead of passing as a code.
  int32_t FailureCode() {
    try {
      reader_.ReadNext();
    } catch (const ResultCodeException& error) {
      return error.Code();
    }
    return 0;
  }

  // Must stay above reader_, which is built from it: members are initialised in the order of
  // declaration.
  std::shared_ptr<BlockingPipeStream> pipe_ = std::make_shared<BlockingPipeStream>(1 << 16);
  NegotiationRecordReader reader_{pipe_};
};

TEST_F(RecordReaderTest, ValueRecordRaisesItsValueAndEndsTheRead) {
  std::vector<uint32_t> values;
  auto sub = reader_.ValueReceived.Subscribe([&](const ValuePayload& p) { values.push_back(p.Value); });
  // The value is little-endian, so 2A 00 00 00 is 42.
  Feed(EncodeRecord(record_type::kValue, std::vector<uint8_t>{0x2A, 0, 0, 0}));
  EXPECT_TRUE(reader_.ReadNext());
  EXPECT_EQ(values, std::vector<uint32_t>{42});
}

// The framing is valid here: 16 bytes in all and two empty payloads. The failure comes from a type
// that can't do without its payload.
TEST_F(RecordReaderTest, KeyReplyWithoutPayloadFails) {
  Feed(Header(16, record_type::kKeyReply, 0, 0));
  EXPECT_EQ(FailureCode(), kBadStructure);
}

TEST_F(RecordReaderTest, TotalLengthIsOnlyLoggedAndTheSecondPayloadIsKept) {
  std::vector<std::optional<std::vector<uint8_t>>> seconds;
  auto sub = reader_.ChallengeReceived.Subscribe([](const BytesPayload&) {});
  // The header claims 999 bytes, but the record has 16 + 5 + 16 = 37. Both payload lengths are
  // true, and they alone must decide where the record ends.
  auto bytes = Header(999, record_type::kChallenge, 5, 16);
  // The first payload is a block in its own right: a four-byte length of 1, then the one byte 7.
  for (uint8_t b : {1, 0, 0, 0, 7}) bytes.push_back(b);
  for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<uint8_t>(i));
  const auto more = EncodeRecord(record_type::kChallenge, std::vector<uint8_t>{0, 0, 0, 0});
  bytes.insert(bytes.end(), more.begin(), more.end());
  Feed(bytes);
  // Reads the pipe directly, not through reader_, because the events carry decoded payloads and
  // not the record's total length or second payload.
  NegotiationRecord first = ReadNegotiationRecord(*pipe_);
  EXPECT_EQ(first.TotalLength, 999);
  ASSERT_TRUE(first.SecondPayload);
  EXPECT_EQ(first.SecondPayload->size(), 16u);
  // Getting a well-formed second record shows that the first read took 37 bytes and not 999. A
  // missing second payload is reported as absent, not as an empty vector.
  EXPECT_FALSE(ReadNegotiationRecord(*pipe_).SecondPayload);
}

TEST_F(RecordReaderTest, UnknownTypeFailsWithoutRaising) {
  int raised = 0;
  auto sub = reader_.NoticeAReceived.Subscribe([&](const NoArgs&) { ++raised; });
  // The header itself is well formed, so the type number is the sole reason to refuse the record.
  Feed(Header(16, 999, 0, 0));
  EXPECT_EQ(FailureCode(), kBadStructure);
  EXPECT_EQ(raised, 0);
}

TEST_F(RecordReaderTest, BrokenFramingFailsWithTheStructureCode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const auto header = Header(16, record_type::kNoticeA, 0, 0);
  // The length cases announce sizes that must be refused from the header alone: below zero, one
  // byte past the limit, and the largest 32-bit signed value. The last case announces four payload
  // bytes and supplies none.
  const Case cases[] = {
      {"ten of sixteen header bytes", {header.begin(), header.begin() + 10}},
      {"negative first length", Header(16, record_type::kNoticeA, -1, 0)},
      {"negative second length", Header(16, record_type::kNoticeA, 0, -5)},
      {"first length over the limit",
       Header(16, record_type::kNoticeA, static_cast<int32_t>(kMaxRecordPayloadBytes + 1), 0)},
      {"second length over the limit", Header(16, record_type::kNoticeA, 0, 0x7FFFFFFF)},
      {"payload cut short", Header(20, record_type::kValue, 4, 0)},
  };
  for (const auto& c : cases) {
    // Each case gets its own pipe and reader, so that neither leftover bytes nor the closed state
    // reach the next one.
    auto pipe = std::make_shared<BlockingPipeStream>(1 << 16);
    pipe->Write(c.bytes);
    pipe->MarkClosed();
    NegotiationRecordReader reader(pipe);
    // Stays 0 if the read doesn't throw, which then shows up as a mismatch under the case's name.
    int32_t code = 0;
    try {
      reader.ReadNext();
    } catch (const ResultCodeException& error) {
      code = error.Code();
    }
    EXPECT_EQ(code, kBadStructure) << c.name;
  }
}

// FailureCode catches ResultCodeException alone, so the logic_error would escape and fail the test
// if the reader let it through unchanged.
TEST_F(RecordReaderTest, ASubscribersFailureBecomesTheStructureCode) {
  auto sub = reader_.MethodOfferReceived.Subscribe([](const MethodOfferPayload&) { throw std::logic_error("x"); });
  // The offer is valid, with a usable version range and a method name that needs no further
  // attributes. That leaves the subscriber as the one source of failure.
  MethodOfferPayload offer;
  offer.LowestVersion = 3;
  offer.HighestVersion = 11;
  offer.MethodName = "other";
  Feed(EncodeRecord(record_type::kMethodOffer, Serialize(offer)));
  EXPECT_EQ(FailureCode(), kBadStructure);
}

// Walks the rule table itself, so a new rule is tested without a change to the loop. Its event
// needs a track call below, and its payload kind may need a case in payloadFor.
TEST_F(RecordReaderTest, EveryTableTypeRaisesItsEventAndEndsAsTheTableSays) {
  // A minimal well-formed payload per kind.
  const auto payloadFor = [](PayloadKind kind) -> std::vector<uint8_t> {
    switch (kind) {
      case PayloadKind::VersionedList: {
        VersionedListPayload p;
        p.LowestVersion = 3;
        p.HighestVersion = 11;
        return Serialize(p);
      }
      case PayloadKind::VersionedText: {
        // Written by hand: versions 3 and 11, text length 1, list length 4, then the text's lone
        // zero terminator and a list with count 0.
        PayloadWriter out;
        for (uint32_t v : {3u, 11u, 1u, 4u}) out.U32(v);
        out.Bytes(std::vector<uint8_t>{0, 0x01, 0xF2, 0, 0});
        return out.Take();
      }
      case PayloadKind::MethodOffer: {
        MethodOfferPayload p;
        p.LowestVersion = 3;
        p.HighestVersion = 11;
        p.MethodName = "other";
        return Serialize(p);
      }
      case PayloadKind::SignedKeyOffer: return Serialize(SignedKeyOfferPayload{});
      case PayloadKind::KeyOffer: return Serialize(KeyOfferPayload{});
      case PayloadKind::KeyReply: return Serialize(KeyReplyPayload{});
      case PayloadKind::None: return {};
      // Four zero bytes can be read either as the number 0 or as the length of an empty block.
      default: return {0, 0, 0, 0};
    }
  };
  // Declared before subs, so it is destroyed after the subscriptions whose handlers write to it.
  std::vector<RecordEvent> raised;
  std::vector<Subscription> subs;
  // A generic lambda, because the events differ in payload type. The id is captured by value, as
  // the parameter is gone once track returns.
  auto track = [&](auto& event, RecordEvent id) {
    subs.push_back(event.Subscribe([&raised, id](const auto&) { raised.push_back(id); }));
  };
  track(reader_.VersionListReceived, RecordEvent::VersionListReceived);
  track(reader_.VersionTextReceived, RecordEvent::VersionTextReceived);
  track(reader_.MethodOfferReceived, RecordEvent::MethodOfferReceived);
  track(reader_.ChallengeReceived, RecordEvent::ChallengeReceived);
  track(reader_.SignedKeyOfferReceived, RecordEvent::SignedKeyOfferReceived);
  track(reader_.EndNoticeReceived, RecordEvent::EndNoticeReceived);
  track(reader_.NoticeAReceived, RecordEvent::NoticeAReceived);
  track(reader_.NoticeBReceived, RecordEvent::NoticeBReceived);
  track(reader_.NoticeCReceived, RecordEvent::NoticeCReceived);
  track(reader_.NoticeDReceived, RecordEvent::NoticeDReceived);
  track(reader_.CodeReceived, RecordEvent::CodeReceived);
  track(reader_.NumberReceived, RecordEvent::NumberReceived);
  track(reader_.KeyReplyReceived, RecordEvent::KeyReplyReceived);
  track(reader_.KeyOfferReceived, RecordEvent::KeyOfferReceived);
  track(reader_.ValueReceived, RecordEvent::ValueReceived);
  track(reader_.FinalValueReceived, RecordEvent::FinalValueReceived);
  for (const auto& rule : ReceivedRecordRules()) {
    // The pipe stays open, since one reader takes the records of the whole table in turn.
    Feed(EncodeRecord(rule.type, payloadFor(rule.payload)), false);
    EXPECT_EQ(reader_.ReadNext(), rule.endsRead) << rule.type;
    // Must stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(raised.empty()) << rule.type;
    EXPECT_EQ(raised.back(), rule.event) << rule.type;
  }
  // Together with the check of the last event in the loop, this shows that each record raised one
  // event and no second one.
  EXPECT_EQ(raised.size(), ReceivedRecordRules().size());
  for (int32_t refused : {702, 704, 101, 0}) EXPECT_FALSE(FindReceivedRule(refused)) << refused;
}

}  // namespace
}  // namespace korvi::signin
