/*
 * Checks the short-message records in both directions. One table compares what the writers build
 * with frames spelled out by hand, which catches mistakes that a round trip would miss if writer
 * and reader shared them. Further tests hold the size limits, the refusals and the reading of
 * frames that are cut short or carry false counts. A short frame is 00, a length byte L, a code
 * and a payload; L counts code and payload, so a frame has L + 2 bytes and at most 257.
 */
#include "protocol/wire/ShortMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "protocol/wire/MessageCodes.h"
#include "testsupport/HexBytes.h"
#include "testsupport/RecordRoundTrip.h"

namespace korvi {
namespace {

const Guid kId1{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
const Guid kId2{0xA0A1A2A3, 0xB0B1, 0xC0C1, {1, 2, 3, 4, 5, 6, 7, 8}};
// The first three fields of a Guid go out low byte first, so 0x00112233 becomes 33 22 11 00, while
// the last eight bytes keep their order.
const char* const kId1Bytes = "33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF";
const char* const kId2Bytes = "A3 A2 A1 A0 B1 B0 C1 C0 01 02 03 04 05 06 07 08";

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct EncodeCase {
  std::string name;
  std::function<std::vector<uint8_t>()> build;
  std::vector<uint8_t> expected;
};

TEST(ShortMessagesTest, RecordsBuildTheirFramesByteForByte) {
  // L of the session block with two texts is 1 for the code, 2 for the number, 32 for the ids and
  // 2 for each text with its zero byte: 39, or 0x27. Without the second text it is 0x25. Two empty
  // texts also give 0x25, as each still sends its zero byte. In the flag notice the flag is not in
  // the payload but picks the code, 07 or 08. The hello has a fixed size: a count in bytes
  // precedes its items, so one item gives 02 00, and unused room is sent as zeros.
  const EncodeCase cases[] = {
      {"flag notice, true", [] { return ShortRecord7::Make(5, true).ToBytes(); }, HexBytes("00 03 07 05 00")},
      {"flag notice, false", [] { return ShortRecord7::Make(5, false).ToBytes(); }, HexBytes("00 03 08 05 00")},
      {"version", [] { return ShortRecord64{9}.ToBytes(); }, HexBytes("00 03 40 09 00")},
      {"header only", [] { return HeaderOnlyShortMessage{20}.ToBytes(); }, HexBytes("00 01 14")},
      {"text abc", [] { return ShortRecord10{"abc"}.ToBytes(); }, HexBytes("00 05 0A 61 62 63 00")},
      {"empty text", [] { return ShortRecord10{""}.ToBytes(); }, HexBytes("00 02 0A 00")},
      {"int32", [] { return ShortRecord5{1252}.ToBytes(); }, HexBytes("00 05 05 E4 04 00 00")},
      {"int32 by code", [] { return EncodeShortInt32(message_codes::kSendInt32, -1); },
       HexBytes("00 05 46 FF FF FF FF")},
      {"text by code", [] { return EncodeShortText(message_codes::kSendTextC, "x"); }, HexBytes("00 03 0C 78 00")},
      {"value and text", [] { return ShortRecord3{0x0102, "hi"}.ToBytes(); }, HexBytes("00 06 03 02 01 68 69 00")},
      {"identity", [] { return ShortRecord2{kId1, "a"}.ToBytes(); },
       Cat({HexBytes("00 13 02"), HexBytes(kId1Bytes), HexBytes("61 00")})},
      {"session block, two texts", [] { return ShortRecord18{0, kId1, kId2, "a", "b"}.ToBytes(); },
       Cat({HexBytes("00 27 12 00 00"), HexBytes(kId1Bytes), HexBytes(kId2Bytes), HexBytes("61 00 62 00")})},
      {"session block, one text", [] { return ShortRecord18{0, kId1, kId2, "a", std::nullopt}.ToBytes(); },
       Cat({HexBytes("00 25 12 00 00"), HexBytes(kId1Bytes), HexBytes(kId2Bytes), HexBytes("61 00")})},
      {"session block, empty texts", [] { return ShortRecord18{0, {}, {}, "", ""}.ToBytes(); },
       WithZeros(HexBytes("00 25 12"), 36)},
      {"64-bit number", [] { return ShortRecord65{0x0102030405060708}.ToBytes(); },
       HexBytes("00 09 41 08 07 06 05 04 03 02 01")},
      {"data notice", [] { return ShortRecord69{1, 2, {10, 11, 12, 13}}.ToBytes(); },
       HexBytes("00 0D 45 01 00 02 00 0A 00 0B 00 0C 00 0D 00")},
      {"timed notice", [] { return ShortRecord73{0x1234, 0x0102030405060708}.ToBytes(); },
       HexBytes("00 0B 49 34 12 08 07 06 05 04 03 02 01")},
      {"peer error", [] { return ShortRecord76{1, -1}.ToBytes(); }, HexBytes("00 09 4C 01 00 00 00 FF FF FF FF")},
      {"peer GUID", [] { return ShortRecord77{kId1}.ToBytes(); }, Cat({HexBytes("00 11 4D"), HexBytes(kId1Bytes)})},
      {"host options, list", [] { return ShortRecord129::Make(std::vector<HostOptionEntry>{{32, {3}}}).ToBytes(); },
       HexBytes("00 05 81 20 00 01 03")},
      {"host options, empty list", [] { return ShortRecord129::Make({}).ToBytes(); }, HexBytes("00 01 81")},
      {"host options, fixed area",
       [] { return ShortRecord128::Make(std::vector<HostOptionEntry>{{32, {3}}}).ToBytes(); },
       WithZeros(HexBytes("00 F1 80 20 00 01 03"), 236)},
      {"hello, one item",
       [] { return ShortRecord1{10, 8, "Korvi", {32}}.ToBytes(); },
       Cat({HexBytes("00 F7 01 0A 00 08 00"), WithZeros(HexBytes("4B 6F 72 76 69"), 11), HexBytes("02 00 20 00"),
            std::vector<uint8_t>(222, 0)})},
      {"hello, no items", [] { return ShortRecord1{}.ToBytes(); },
       WithZeros(HexBytes("00 F7 01"), 246)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.build(), c.expected) << c.name;
}

TEST(ShortMessagesTest, TextAreasAcceptUpToTheirSizeWithTheZeroByte) {
  // 253 characters, the zero byte and the code make L = 255, the most a length byte can hold; 254
  // characters would need 256.
  const auto frame = ShortTextRecord{21, std::string(253, 'x')}.ToBytes();
  ASSERT_EQ(frame.size(), 257u);
  EXPECT_EQ(frame[1], 255);
  EXPECT_EQ(frame[2], 21);
  EXPECT_EQ(frame[256], 0);
  EXPECT_EQ(ShortTextRecord::Decode(frame).text, std::string(253, 'x'));
  EXPECT_THROW((ShortTextRecord{21, std::string(254, 'x')}.ToBytes()), InvalidArgumentError);
  EXPECT_THROW((ShortTextRecord{21, std::string(255, 'x')}.ToBytes()), InvalidArgumentError);

  EXPECT_EQ((ShortRecord2{kId1, std::string(237, 'x')}.ToBytes().size()), 257u);
  EXPECT_THROW((ShortRecord2{kId1, std::string(238, 'x')}.ToBytes()), InvalidArgumentError);
  // These records have text areas of their own, smaller than L would permit: 64 bytes here, zero
  // byte included, which gives a frame of 3 + 64 = 67.
  EXPECT_EQ(ShortRecord10{std::string(63, 'x')}.ToBytes().size(), 67u);
  EXPECT_THROW(ShortRecord10{std::string(64, 'x')}.ToBytes(), InvalidArgumentError);
  EXPECT_EQ(ShortRecord12{std::string(127, 'x')}.ToBytes().size(), 131u);
  EXPECT_EQ(ShortRecord71{std::string(239, 'x')}.ToBytes().size(), 243u);
  EXPECT_THROW(ShortRecord9{std::string(240, 'x')}.ToBytes(), InvalidArgumentError);
  // Both texts share the 220 bytes after the number and the two ids. 200 + 1 + 19 + 1 is 221 and
  // is refused; with 18 characters in the second text the sum is 220 and the frame is full.
  EXPECT_THROW((ShortRecord18{0, kId1, kId2, std::string(200, 'x'), std::string(19, 'y')}.ToBytes()),
               InvalidArgumentError);
  EXPECT_EQ((ShortRecord18{0, kId1, kId2, std::string(200, 'x'), std::string(18, 'y')}.ToBytes().size()), 257u);
}

TEST(ShortMessagesTest, WritersRefuseWhatDoesNotFit) {
  // 112 items take 224 bytes, which is all the room behind the count; the frame size is 249 with
  // or without items.
  EXPECT_EQ((ShortRecord1{10, 8, "", std::vector<uint16_t>(112, 7)}.ToBytes().size()), 249u);
  EXPECT_THROW((ShortRecord1{10, 8, "", std::vector<uint16_t>(113, 7)}.ToBytes()), InvalidArgumentError);

  const std::vector<uint16_t> three{1, 2, 3};
  EXPECT_THROW(ShortRecord69::Make(1, 2, three), InvalidArgumentError);
  const std::vector<uint16_t> five{1, 2, 3, 4, 5};
  EXPECT_EQ(ShortRecord69::Make(1, 2, five).words, (std::array<uint16_t, 4>{{1, 2, 3, 4}}));

  // The code must suit the writer: 7 is refused for an int32, 11 for a text, and 9 for a flag
  // notice, which writes 7 or 8.
  EXPECT_THROW(EncodeShortInt32(7, 1), InvalidArgumentError);
  EXPECT_THROW(EncodeShortText(11, ""), InvalidArgumentError);
  EXPECT_THROW((ShortRecord7{9, 1}.ToBytes()), InvalidArgumentError);

  // An entry takes 3 bytes for id and length plus its value, so this one needs 241 bytes where 240
  // are allowed. ShortRecord128::Make refuses it, whereas ShortRecord129::Make drops such an
  // entry.
  const std::vector<HostOptionEntry> tooLong{{1, std::vector<uint8_t>(238, 0)}};
  EXPECT_THROW(ShortRecord128::Make(tooLong), InvalidArgumentError);
  EXPECT_THROW(ShortRecord129{std::vector<uint8_t>(241, 1)}.ToBytes(), InvalidArgumentError);
}

TEST(ShortMessagesTest, HostOptionListDropsTheEntryThatPasses240BytesAndAllAfterIt) {
  // Each of the first three entries takes 3 + 77 = 80 bytes, and together they fill the 240
  // exactly. The fourth needs just its 3 header bytes and is already too much.
  const std::vector<HostOptionEntry> entries{{1, std::vector<uint8_t>(77, 1)},
                                             {2, std::vector<uint8_t>(77, 2)},
                                             {3, std::vector<uint8_t>(77, 3)},
                                             {4, {}},
                                             {5, {}}};
  const auto record = ShortRecord129::Make(entries);
  ASSERT_EQ(record.list.size(), 240u);
  const auto frame = record.ToBytes();
  ASSERT_EQ(frame.size(), 243u);
  EXPECT_EQ(frame[1], 241);
  EXPECT_EQ(ShortRecord129::Decode(frame).GetEntries(),
            (std::vector<HostOptionEntry>{entries[0], entries[1], entries[2]}));

  // The second entry would fit by itself with its 3 bytes, but the list ends at the first one that
  // does not fit, so nothing but the code is sent.
  const std::vector<HostOptionEntry> firstTooLong{{1, std::vector<uint8_t>(238, 0)}, {2, {}}};
  EXPECT_EQ(ShortRecord129::Make(firstTooLong).ToBytes(), HexBytes("00 01 81"));
}

TEST(ShortMessagesTest, HostOptionListReading) {
  struct Case {
    std::string name;
    std::vector<uint8_t> frame;
    std::vector<HostOptionEntry> entries;
  };
  // An entry is a 16-bit id, a length byte and the value. A length that runs past the data is cut
  // to what is there: length 5 with one byte left gives the value {1}.
  const Case cases[] = {
      {"id 0 ends the list", HexBytes("00 07 81 20 00 01 03 00 00"), {{32, {3}}}},
      {"end of bytes ends the list", HexBytes("00 05 81 20 00 01 03"), {{32, {3}}}},
      {"value cut short", HexBytes("00 05 81 20 00 05 01"), {{32, {1}}}},
      {"empty value", HexBytes("00 07 81 20 00 00 21 00 00"), {{32, {}}, {33, {}}}},
      {"empty list", HexBytes("00 01 81"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortRecord129::Decode(c.frame).GetEntries(), c.entries) << c.name;

  // Unlike a short value, half an id or a missing length byte is an error. Decode and GetEntries
  // stand in one checked expression, so the test does not say which of them throws.
  EXPECT_THROW(ShortRecord129::Decode(HexBytes("00 02 81 20")).GetEntries(), EndOfDataError);
  EXPECT_THROW(ShortRecord129::Decode(HexBytes("00 03 81 20 00")).GetEntries(), EndOfDataError);
  // A length byte beyond the record's 240-byte list.
  EXPECT_THROW(ShortRecord129::Decode(WithZeros(HexBytes("00 FF 81"), 254)).GetEntries(), InvalidArgumentError);
  // The first id is 0, which ends the list at once, so 240 zero bytes hold no entries.
  EXPECT_EQ(ShortRecord129::Decode(WithZeros(HexBytes("00 F1 81"), 240)).GetEntries().size(), 0u);
}

TEST(ShortMessagesTest, SessionBlockSecondTextFollowsTheFirstTextsZeroByte) {
  const auto two = ShortRecord18::Decode(ShortRecord18{0, kId1, kId2, "a", "b"}.ToBytes());
  EXPECT_EQ(two.text, "a");
  EXPECT_EQ(two.SecondText(), "b");
  EXPECT_EQ(two.firstId, kId1);
  EXPECT_EQ(two.secondId, kId2);

  const auto one = ShortRecord18::Decode(ShortRecord18{0, kId1, kId2, "a", std::nullopt}.ToBytes());
  EXPECT_EQ(one.text, "a");
  EXPECT_EQ(one.SecondText(), "");
  // SecondText() gives an empty string for an absent text, so only the optional tells absent from
  // empty. On the wire the difference is one more zero byte: 61 00 against 61 00 00.
  EXPECT_FALSE(one.secondText.has_value());

  const auto emptySecond = ShortRecord18::Decode(ShortRecord18{0, kId1, kId2, "a", ""}.ToBytes());
  EXPECT_EQ(emptySecond.secondText, std::optional<std::string>(""));

  // A peer's frame whose area holds no zero byte: the first text fills it all.
  const auto full = ShortRecord18::Decode(WithZeros(HexBytes("00 FF 12"), 254));
  EXPECT_EQ(full.text, "");
  // 34 zeros cover the number and the two ids, and resize adds 220 bytes of 0x41 up to the full
  // 257. With no zero byte among them the first text takes all 220, which leaves no second one.
  auto noZero = WithZeros(HexBytes("00 FF 12"), 34);
  noZero.resize(257, 0x41);
  const auto filled = ShortRecord18::Decode(noZero);
  EXPECT_EQ(filled.text, std::string(220, 'A'));
  EXPECT_EQ(filled.SecondText(), "");
}

TEST(ShortMessagesTest, PeerRecordWritesFourTextsIn210BytesWithL255) {
  // The texts start at byte 47 and have 257 - 47 = 210 bytes. L is 255 even though these four need
  // only 8 of them.
  const ShortRecord130 record{130, -5, 7, kId1, kId2, {"ab", "", "c", "d"}};
  const auto frame = record.ToBytes();
  ASSERT_EQ(frame.size(), 257u);
  EXPECT_EQ(frame[1], 255);
  EXPECT_EQ(frame[2], 130);
  EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 47, frame.begin() + 54), HexBytes("61 62 00 00 63 00 64"));
  EXPECT_EQ(ShortRecord130::Decode(frame), record);

  // The second text does not fit in the room left, so the third takes its place.
  const ShortRecord130 crowded{message_codes::kShortCodeRecord130Second, 1, 2, kId1, kId2,
                               {std::string(200, 'x'), std::string(20, 'y'), "z", "w"}};
  const auto decoded = ShortRecord130::Decode(crowded.ToBytes());
  EXPECT_EQ(decoded.code, message_codes::kShortCodeRecord130Second);
  // The first text uses 201 of the 210 bytes. The second needs 21 and is left out, while z and w
  // need 2 each and still fit. Texts after a skipped one move up a place, so a reader cannot tell
  // which one was dropped.
  EXPECT_EQ(decoded.texts, (std::array<std::string, 4>{std::string(200, 'x'), "z", "w", ""}));

  // A 209-byte text fills the room; the area's unsent last byte reads as zero.
  const ShortRecord130 exact{130, 0, 0, kId1, kId2, {std::string(209, 'x'), "", "", ""}};
  const auto exactFrame = exact.ToBytes();
  EXPECT_EQ(exactFrame[256], 0);
  EXPECT_EQ(ShortRecord130::Decode(exactFrame).texts[0], std::string(209, 'x'));
}

TEST(ShortMessagesTest, PeerOnlyRecordsDecodeFromTheirLayout) {
  // L is 0x3D, or 61: the code, three ids of 16 bytes, a 4-byte number and four one-letter texts
  // of 2 bytes each.
  const auto a = ShortRecordA::Decode(Cat({HexBytes("00 3D"), {message_codes::kShortCodeRecordA}, HexBytes(kId1Bytes),
                                           HexBytes(kId2Bytes), HexBytes(kId1Bytes), HexBytes("05 00 00 00"),
                                           HexBytes("70 00 71 00 72 00 73 00")}));
  EXPECT_EQ(a, (ShortRecordA{message_codes::kShortCodeRecordA, kId1, kId2, kId1, 5, {"p", "q", "r", "s"}}));

  const auto b = ShortRecordB::Decode(Cat({HexBytes("00 14"), {message_codes::kShortCodeRecordB},
                                           HexBytes("01 00 00 00 02 03 04 05 08 07 06 05 04 03 02 01 68 69 00")}));
  EXPECT_EQ(b, (ShortRecordB{1, 2, 3, 0x0504, 0x0102030405060708, "hi"}));

  const auto c = ShortRecordC::Decode(Cat({HexBytes("00 09"), {message_codes::kShortCodeRecordC},
                                           HexBytes("FF FF FF FF FF FF FF FF")}));
  EXPECT_EQ(c.value, -1);
}

TEST(ShortMessagesTest, RecordBytesPastTheFrameReadAsZero) {
  EXPECT_EQ(ShortRecord9::Decode(HexBytes("00 04 09 41 42 00")).text, "AB");
  // Two of the eight value bytes are there, and the other six count as zero, which gives 0x0201
  // instead of an error.
  EXPECT_EQ(ShortRecord65::Decode(HexBytes("00 03 41 01 02")).value, 0x0201);
  const Guid partial{0x00112233, 0, 0, {}};
  EXPECT_EQ(ShortRecord77::Decode(HexBytes("00 04 4D 33 22 11")).id, partial);
  // Only the version was sent; the missing count reads as zero, so there are no items.
  const auto hello = ShortRecord1::Decode(HexBytes("00 03 01 0A 00"));
  EXPECT_EQ(hello.version, 10);
  EXPECT_TRUE(hello.items.empty());
  // Frame bytes past the record are ignored.
  EXPECT_EQ(ShortRecord64::Decode(HexBytes("00 05 40 09 00 FF FF")).value, 9);
}

TEST(ShortMessagesTest, HelloDecodingTrustsNoItemCount) {
  // The frame starts with the full 112 items, so a changed count still has real data behind it.
  // The count sits in bytes 23 and 24, after 3 header bytes, two 16-bit numbers and the 16-byte
  // name.
  auto frame = ShortRecord1{10, 8, "Korvi", std::vector<uint16_t>(112, 0x0101)}.ToBytes();
  frame[23] = 0xFF;  // a count of 65535 bytes
  frame[24] = 0xFF;
  EXPECT_EQ(ShortRecord1::Decode(frame).items.size(), 112u);
  frame[23] = 5;  // an odd count of bytes
  frame[24] = 0;
  // Five bytes hold two whole items, and the odd one is ignored.
  EXPECT_EQ(ShortRecord1::Decode(frame).items.size(), 2u);
}

TEST(ShortMessagesTest, TimedNoticeSplitsItsValueAndKeepsItsTime) {
  const WireTime when = WireTime(std::chrono::microseconds(1'700'000'000'123'456));
  const auto record = ShortRecord73::Decode(ShortRecord73::Make(0x1234, when).ToBytes());
  EXPECT_EQ(record.LowByte(), 0x34);
  EXPECT_EQ(record.HighByte(), 0x12);
  EXPECT_EQ(record.Time(), when);
}

TEST(ShortMessagesTest, EveryWrittenRecordReadsBackTheSame) {
  ExpectRoundTrip(ShortRecord1{10, 8, "Korvi", {1, 2, 0xFFFF}});
  // Both limits at once: 15 characters fill the 16-byte name with its zero byte, and 112 items
  // fill the list.
  ExpectRoundTrip(ShortRecord1{1, 2, "fifteen bytes..", std::vector<uint16_t>(112, 3)});
  ExpectRoundTrip(ShortRecord2{kId2, "identity"});
  ExpectRoundTrip(ShortRecord3{7, "text"});
  ExpectRoundTrip(ShortRecord5{1252});
  ExpectRoundTrip(ShortRecord6{-1});
  ExpectRoundTrip(ShortRecord15{3});
  ExpectRoundTrip(ShortRecord66{4});
  ExpectRoundTrip(ShortRecord68{5});
  ExpectRoundTrip(ShortRecord70{6});
  ExpectRoundTrip(ShortRecord74{7});
  ExpectRoundTrip(ShortRecord7::Make(1, true));
  ExpectRoundTrip(ShortRecord7::Make(0, false));
  ExpectRoundTrip(ShortRecord9{"nine"});
  ExpectRoundTrip(ShortRecord10{"ten"});
  ExpectRoundTrip(ShortRecord12{"twelve"});
  ExpectRoundTrip(ShortRecord14{"fourteen"});
  ExpectRoundTrip(ShortRecord71{"seventy-one"});
  ExpectRoundTrip(ShortRecord18{0, kId1, kId2, "session", "extra"});
  ExpectRoundTrip(ShortRecord18{0, kId1, kId2, "session", std::nullopt});
  ExpectRoundTrip(ShortRecord64{0xFFFF});
  ExpectRoundTrip(ShortRecord65{INT64_MIN});
  ExpectRoundTrip(ShortRecord69{1, 2, {3, 4, 5, 6}});
  ExpectRoundTrip(ShortRecord73{0xABCD, -1});
  ExpectRoundTrip(ShortRecord76{INT32_MIN, INT32_MAX});
  ExpectRoundTrip(ShortRecord77{kId2});
  ExpectRoundTrip(ShortRecord128::Make(std::vector<HostOptionEntry>{{32, {3}}, {7, {1, 2}}}));
  ExpectRoundTrip(ShortRecord129::Make(std::vector<HostOptionEntry>{{32, {3}}, {7, {1, 2}}}));
  ExpectRoundTrip(ShortRecord130{131, 1, 2, kId1, kId2, {"a", "b", "c", "d"}});
  ExpectRoundTrip(ShortTextRecord{21, "any code"});
  ExpectRoundTrip(ShortTextRecord{99, ""});
  ExpectRoundTrip(HeaderOnlyShortMessage{78});
}

TEST(ShortMessagesTest, AFrameWithoutItsCodeFailsEveryDecoder) {
  // The generic lambdas drop each decoder's result, so decoders with different return types fit in
  // one list.
  const std::vector<std::function<void(std::span<const uint8_t>)>> decoders = {
      [](auto f) { ShortRecord1::Decode(f); },   [](auto f) { ShortRecord2::Decode(f); },
      [](auto f) { ShortRecord3::Decode(f); },   [](auto f) { ShortRecord5::Decode(f); },
      [](auto f) { ShortRecord7::Decode(f); },   [](auto f) { ShortRecord9::Decode(f); },
      [](auto f) { ShortRecord18::Decode(f); },  [](auto f) { ShortRecord64::Decode(f); },
      [](auto f) { ShortRecord65::Decode(f); },  [](auto f) { ShortRecord69::Decode(f); },
      [](auto f) { ShortRecord73::Decode(f); },  [](auto f) { ShortRecord76::Decode(f); },
      [](auto f) { ShortRecord77::Decode(f); },  [](auto f) { ShortRecord128::Decode(f); },
      [](auto f) { ShortRecord129::Decode(f); }, [](auto f) { ShortRecord130::Decode(f); },
      [](auto f) { ShortRecordA::Decode(f); },   [](auto f) { ShortRecordB::Decode(f); },
      [](auto f) { ShortRecordC::Decode(f); },   [](auto f) { ShortTextRecord::Decode(f); },
      [](auto f) { HeaderOnlyShortMessage::Decode(f); },
  };
  // In the last frame bytes follow the length, but L = 0 means they are not part of the message,
  // so 05 must not be taken for the code.
  for (const auto& frame : {HexBytes("00 00"), HexBytes("00"), std::vector<uint8_t>{}, HexBytes("00 00 05 01")}) {
    for (std::size_t i = 0; i < decoders.size(); ++i) {
      EXPECT_THROW(decoders[i](frame), ProtocolException) << "decoder " << i << ", frame of " << frame.size();
    }
  }
}

}  // namespace
}  // namespace korvi
