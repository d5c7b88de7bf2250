/*
 * Checks the channel records in both directions: the exact frames they build, the limits they
 * enforce and what their decoders make of short, long or malformed frames. The frames built here
 * start with F9, a length byte, the record's code and the channel, and continue with the record's
 * own fields in little-endian order. The length byte counts what follows it, so it is the frame
 * size minus 2. Encoding is compared with literal bytes as well as by reading back, since a
 * mistake made alike in writer and reader would survive a round trip.
 */
#include "protocol/wire/ChannelMessages.h"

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

// One row of the frame table. The builder is a function, so the frame is built inside the checking
// loop, and the name tells which row failed.
struct EncodeCase {
  std::string name;
  std::function<std::vector<uint8_t>()> build;
  std::vector<uint8_t> expected;
};

TEST(ChannelMessagesTest, RecordsBuildTheirFramesByteForByte) {
  // To check a row by hand, take "text": code 40 is 64, channel 02, then 5 in four bytes, 6 in
  // two, and "abc" with its zero byte. That is 14 bytes, hence the length byte 0C (12). Records
  // 129 and 137 differ in their tail: 129 ends with its data (length 06 for four bytes), while 137
  // sends the whole 240-byte area with zero fill (length F2).
  const EncodeCase cases[] = {
      {"channel open (2, 2, 9)", [] { return ChannelOpenMessage{2, ChannelEncoding::Zlib, 9}.ToBytes(); },
       HexBytes("F9 08 03 02 02 00 09 00 00 00")},
      {"notice on channel 16", [] { return ChannelRecord2{{16}}.ToBytes(); }, HexBytes("F9 02 02 10")},
      {"notice on channel 0", [] { return EncodeChannelNotice(2, 0); }, HexBytes("F9 02 02 00")},
      {"notice 133", [] { return EncodeChannelNotice(message_codes::kSendChannelNotice1, 2); },
       HexBytes("F9 02 85 02")},
      {"notice 134", [] { return ChannelRecord134{{1}}.ToBytes(); }, HexBytes("F9 02 86 01")},
      {"value", [] { return ChannelRecord1{{2, 130}}.ToBytes(); }, HexBytes("F9 04 01 02 82 00")},
      {"value by code", [] { return EncodeChannelValue(4, 1, 0x0102); }, HexBytes("F9 04 04 01 02 01")},
      {"switch data", [] { return ChannelRecord129{{1, {5, 1, 0, 1}}}.ToBytes(); },
       HexBytes("F9 06 81 01 05 01 00 01")},
      {"empty data", [] { return ChannelRecord129{{1, {}}}.ToBytes(); }, HexBytes("F9 02 81 01")},
      {"full-area data", [] { return ChannelRecord137{{1, {7, 1, 0, 0}}}.ToBytes(); },
       WithZeros(HexBytes("F9 F2 89 01 07 01 00 00"), 236)},
      {"text", [] { return ChannelRecord64{2, 5, 6, "abc"}.ToBytes(); },
       HexBytes("F9 0C 40 02 05 00 00 00 06 00 61 62 63 00")},
      {"value 66", [] { return ChannelRecord66{2, 0xFFFFFFFF}.ToBytes(); }, HexBytes("F9 06 42 02 FF FF FF FF")},
      {"counters", [] { return ChannelRecord128{2, 1, 1, 2, 3}.ToBytes(); },
       HexBytes("F9 10 80 02 01 00 01 00 00 00 02 00 00 00 03 00 00 00")},
      {"flag true", [] { return ChannelRecord132{2, true}.ToBytes(); }, HexBytes("F9 03 84 02 01")},
      {"flag false", [] { return ChannelRecord132{2, false}.ToBytes(); }, HexBytes("F9 03 84 02 00")},
      {"values on channel 1", [] { return ChannelRecord135::Make(true, false, {1, 2, 3, 4, 5, 6}).ToBytes(); },
       HexBytes("F9 22 87 01 01 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 "
                "06 00 00 00")},
      {"flag and six values", [] { return ChannelRecord136::Make(2, true, {-1, 0, 0, 0, 0, 7}).ToBytes(); },
       HexBytes("F9 1E 88 02 01 00 00 00 FF FF FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07 00 00 00")},
      {"three values", [] { return ChannelRecord138{2, -1, 2, 0x80000000u}.ToBytes(); },
       HexBytes("F9 0E 8A 02 FF FF FF FF 02 00 00 00 00 00 00 80")},
      {"identity 64", [] { return ChannelRecord160{2, 0x0102030405060708}.ToBytes(); },
       HexBytes("F9 0A A0 02 08 07 06 05 04 03 02 01")},
      {"identity GUID",
       [] {
         // The length 12 (18) covers code, channel and the 16 GUID bytes.
         return ChannelRecord161{2, {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}}}
             .ToBytes();
       },
       HexBytes("F9 12 A1 02 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.build(), c.expected) << c.name;
}

TEST(ChannelMessagesTest, DataAreasHoldAtMost240Bytes) {
  // The largest data area: 4 leading bytes and 240 data bytes make 244, and the length byte is
  // 242.
  const std::vector<uint8_t> full(240, 0x5A);
  const auto frame = ChannelRecord129{{1, full}}.ToBytes();
  ASSERT_EQ(frame.size(), 244u);
  EXPECT_EQ(frame[1], 242);
  EXPECT_EQ(ChannelRecord129::Decode(frame).data, full);

  // With 241 bytes the length would be 243, which still fits in one byte, so the limit comes from
  // the data area and not from the length byte.
  const std::vector<uint8_t> over(241, 0x5A);
  // The parentheses around the braces matter: the preprocessor does not treat braces as grouping,
  // so a bare comma between them would split the macro's arguments.
  EXPECT_THROW(ChannelRecord129({{1, over}}).ToBytes(), InvalidArgumentError);
  EXPECT_THROW(ChannelRecord137({{1, over}}).ToBytes(), InvalidArgumentError);
  // The data and channel are acceptable here, so it is the code that gets refused: each of these
  // encoders takes just the codes of its own record shape. Code 2, for example, is good for a
  // notice but not for a value.
  EXPECT_THROW(EncodeChannelData(130, 1, full), InvalidArgumentError);
  EXPECT_THROW(EncodeChannelValue(2, 1, 0), InvalidArgumentError);
  EXPECT_THROW(EncodeChannelNotice(1, 1), InvalidArgumentError);

  // The text area also holds 240 bytes, including the zero byte. So 239 characters fit, giving 10
  // bytes before the text + 240 = 250, and 240 characters do not.
  EXPECT_EQ(ChannelRecord64({2, 0, 0, std::string(239, 'x')}).ToBytes().size(), 250u);
  EXPECT_THROW(ChannelRecord64({2, 0, 0, std::string(240, 'x')}).ToBytes(), InvalidArgumentError);
}

TEST(ChannelMessagesTest, WritersPutInTheFixedValues) {
  // Offsets 4-5 of the counters hold 1; truth values become 1 or 0; the values
  // record goes on channel 1.
  ChannelRecord128 record;
  // Nothing but the channel is assigned, so the 1 checked below is supplied by the record itself.
  // It is a 16-bit value, low byte first.
  record.channel = 2;
  const auto counters = record.ToBytes();
  EXPECT_EQ(counters[4], 1);
  EXPECT_EQ(counters[5], 0);
  // Make takes no channel argument for this record; the truth values come back from decoding as
  // the numbers 1 and 1.
  const auto values = ChannelRecord135::Make(true, true, {}).ToBytes();
  EXPECT_EQ(values[3], ChannelRecord135::kChannel);
  EXPECT_EQ(ChannelRecord135::Decode(values).flag1, 1);
  EXPECT_EQ(ChannelRecord135::Decode(values).flag2, 1);
  EXPECT_EQ(ChannelRecord136::Decode(ChannelRecord136::Make(2, true, {}).ToBytes()).flag, 1);
}

TEST(ChannelMessagesTest, DecodingReadsPastTheFrameAsZeroAndKeepsToTheRecord) {
  EXPECT_EQ(ChannelRecord64::Decode(HexBytes("F9 0C 40 02 05 00 00 00 06 00 61 62 63 00")),
            (ChannelRecord64{2, 5, 6, "abc"}));
  // A data frame whose length byte names more than the area: the area is the record.
  const auto longFrame = WithZeros(HexBytes("F9 FF 81 01"), 253);
  // The frame is 257 bytes long and its length byte FF announces 253 data bytes, of which the
  // first 240 are kept.
  EXPECT_EQ(ChannelRecord129::Decode(longFrame).data.size(), 240u);
  // A full-area record cut short by its frame.
  const auto cut = ChannelRecord137::Decode(HexBytes("F9 06 89 01 07 01 00 00"));
  // Unlike 129, this record does not shrink with its frame: the 4 bytes received are extended by
  // 236 zeros to the full 240.
  EXPECT_EQ(cut.data, WithZeros(HexBytes("07 01 00 00"), 236));
  // The frame stops after the encoding, so the four bytes of the last field are missing and read
  // as 0.
  EXPECT_EQ(ChannelOpenMessage::Decode(HexBytes("F9 04 03 02 02 00")),
            (ChannelOpenMessage{2, ChannelEncoding::Zlib, 0}));
  // The encoding is handed on as the number received, so code that uses a decoded open message
  // cannot count on it being Zlib.
  EXPECT_EQ(static_cast<uint16_t>(ChannelOpenMessage::Decode(HexBytes("F9 04 03 02 07 00")).encoding), 7);
  // A flag byte other than 0 or 1 still reads as true. Writing the record again would give 01, so
  // such a frame is not reproduced byte for byte.
  EXPECT_TRUE(ChannelRecord132::Decode(HexBytes("F9 03 84 02 05")).flag);
  EXPECT_EQ(ChannelRecord2::Decode(HexBytes("F9 02 02 10")).channel, 16);
}

// The samples favour the ends of the ranges, such as 0xFFFF, channel 255, INT32_MAX and INT64_MIN,
// along with negative numbers, where a wrong width or sign would show.
TEST(ChannelMessagesTest, EveryWrittenRecordReadsBackTheSame) {
  ExpectRoundTrip(ChannelRecord1{{2, 130}});
  ExpectRoundTrip(ChannelRecord4{{1, 0xFFFF}});
  ExpectRoundTrip(ChannelRecord2{{16}});
  ExpectRoundTrip(ChannelRecord133{{2}});
  ExpectRoundTrip(ChannelRecord134{{255}});
  ExpectRoundTrip(ChannelOpenMessage{16, ChannelEncoding::Zlib, 9});
  ExpectRoundTrip(ChannelRecord64{2, 0xFFFFFFFF, 6, "text"});
  ExpectRoundTrip(ChannelRecord66{2, 7});
  ExpectRoundTrip(ChannelRecord128{2, 1, -1, 0, INT32_MAX});
  ExpectRoundTrip(ChannelRecord129{{1, {7, 1, 0, 1}}});
  // Data for this record must fill the area to compare equal after decoding; a shorter vector
  // would come back zero-extended to 240 bytes.
  ExpectRoundTrip(ChannelRecord137{{1, std::vector<uint8_t>(240, 9)}});
  ExpectRoundTrip(ChannelRecord132{2, true});
  ExpectRoundTrip(ChannelRecord135::Make(true, true, {1, 2, 3, 4, 5, -6}));
  ExpectRoundTrip(ChannelRecord136::Make(2, false, {1, 2, 3, 4, 5, 6}));
  ExpectRoundTrip(ChannelRecord138{2, 1, 2, 3});
  ExpectRoundTrip(ChannelRecord160{2, INT64_MIN});
  ExpectRoundTrip(ChannelRecord161{2, {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}});
}

TEST(ChannelMessagesTest, AFrameWithoutCodeAndChannelFailsEveryDecoder) {
  // The decoders return different record types; wrapping each call in a function that drops the
  // result lets one loop run them. A new record's decoder has to be added here by hand to be
  // covered.
  const std::vector<std::function<void(std::span<const uint8_t>)>> decoders = {
      [](auto f) { ChannelRecord1::Decode(f); },    [](auto f) { ChannelRecord4::Decode(f); },
      [](auto f) { ChannelRecord2::Decode(f); },    [](auto f) { ChannelRecord133::Decode(f); },
      [](auto f) { ChannelRecord134::Decode(f); },  [](auto f) { ChannelOpenMessage::Decode(f); },
      [](auto f) { ChannelRecord64::Decode(f); },   [](auto f) { ChannelRecord66::Decode(f); },
      [](auto f) { ChannelRecord128::Decode(f); },  [](auto f) { ChannelRecord129::Decode(f); },
      [](auto f) { ChannelRecord132::Decode(f); },  [](auto f) { ChannelRecord135::Decode(f); },
      [](auto f) { ChannelRecord136::Decode(f); },  [](auto f) { ChannelRecord137::Decode(f); },
      [](auto f) { ChannelRecord138::Decode(f); },  [](auto f) { ChannelRecord160::Decode(f); },
      [](auto f) { ChannelRecord161::Decode(f); },
  };
  // The first frame's length byte covers a code but no channel, and the second covers neither. The
  // third has a fourth byte where the channel would be, but its length byte is still 1, so that
  // byte lies outside the announced content and must not be accepted as the channel.
  for (const auto& frame : {HexBytes("F9 01 07"), HexBytes("F9 00"), HexBytes("F9 01 07 02")}) {
    for (std::size_t i = 0; i < decoders.size(); ++i) {
      // The wrapped decoders have no names, so a failure gives the index in the list above,
      // counted from 0 along each row: decoder 5 is ChannelOpenMessage.
      EXPECT_THROW(decoders[i](frame), ProtocolException) << "decoder " << i << ", frame of " << frame.size();
    }
  }
}

}  // namespace
}  // namespace korvi
