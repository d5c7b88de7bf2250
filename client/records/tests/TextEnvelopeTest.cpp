/*
 * Checks the envelope's byte layout, its round trip and each way a read or write is refused. Most
 * cases build valid bytes through the Write helper, damage or shorten them, and read them again.
 * Besides the exception type, the failure cases check what must stay untouched: the reader's
 * position, the old envelope or the output buffer.
 */
#include "client/records/TextEnvelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "foundation/errors/ResultCodes.h"

namespace korvi {
namespace {

// Sizes the buffer by EnvelopeLength and expects it to be filled exactly, so every test using this
// also checks that the announced length matches the bytes written.
std::vector<uint8_t> Write(const TextEnvelope& envelope) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(envelope.EnvelopeLength()));
  ByteWriter out(bytes);
  envelope.WriteEnvelope(out);
  EXPECT_EQ(out.Remaining(), 0u);
  return bytes;
}

TEST(TextEnvelopeTest, LayoutOfAnEnvelopeThisSideBuilds) {
  // Lengths are 20 header bytes, the text and one terminator. The last text is one character but
  // two UTF-8 bytes, hence 23: bytes count, not characters.
  const struct {
    std::string text;
    std::size_t length;
  } cases[] = {{"", 21}, {"abc", 24}, {"\xC3\xA4", 23}};
  for (const auto& c : cases) {
    const TextEnvelope envelope(0x11223344, c.text, 7);
    EXPECT_EQ(envelope.EnvelopeLength(), static_cast<int32_t>(c.length));
    const auto bytes = Write(envelope);
    ASSERT_EQ(bytes.size(), c.length);
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 20);
    // Little-endian: 0xF101 is stored as 01 F1 and 0x8000 as 00 80 00 00. All totals here are
    // below 256, so the high length byte is 0.
    const std::vector<uint8_t> expectedHeader = {0x01, 0xF1, static_cast<uint8_t>(c.length), 0,
                                                 0x44, 0x33, 0x22, 0x11,  // Number1
                                                 7,    0,    0,    0,     // Number2
                                                 0,    0x80, 0,    0,     // Number3
                                                 0,    0,    0,    0};    // Number4
    EXPECT_EQ(header, expectedHeader) << c.text;
    // Leaves out the last byte, the terminator, which is checked by itself below.
    EXPECT_EQ(std::string(bytes.begin() + 20, bytes.end() - 1), c.text);
    EXPECT_EQ(bytes.back(), 0);
  }
}

TEST(TextEnvelopeTest, ReadBackKeepsTheTerminator) {
  const auto bytes = Write(TextEnvelope(1, "abc", 2));
  ByteReader in(bytes);
  const TextEnvelope read(in);
  // The explicit length is needed: built from the literal alone, the string would end before the
  // zero byte.
  EXPECT_EQ(read.Text(), std::string("abc\0", 4));
  EXPECT_EQ(read.Number1(), 1u);
  EXPECT_EQ(read.Number2(), 2u);
  EXPECT_EQ(read.Number3(), 0x8000u);
  EXPECT_EQ(read.Number4(), 0u);
  EXPECT_EQ(in.Remaining(), 0u);
}

TEST(TextEnvelopeTest, OnlyTheMagicF101IsAccepted) {
  auto bytes = Write(TextEnvelope(1, "abc", 2));
  // The right bytes in swapped order, both bytes zero, then only the high and only the low byte
  // wrong.
  for (const auto& magic : std::vector<std::array<uint8_t, 2>>{{0xF1, 0x01}, {0x00, 0x00}, {0x01, 0xF2}, {0x02, 0xF1}}) {
    bytes[0] = magic[0];
    bytes[1] = magic[1];
    ByteReader in(bytes);
    try {
      TextEnvelope e(in);
      FAIL() << "accepted a wrong magic value";
    } catch (const ResultCodeTextException& e) {
      EXPECT_EQ(e.HResult(), result_code::kBadStructure);
      EXPECT_EQ(e.Code(), static_cast<int32_t>(0xC004C01A));
    }
    // The two magic bytes are consumed even though the read failed; the length behind them is not.
    EXPECT_EQ(in.Position(), 2u) << "read past the magic";
  }
}

TEST(TextEnvelopeTest, EnvelopeCutShortAnywhereIsAnEndOfData) {
  const auto whole = Write(TextEnvelope(1, "abcdef", 2));
  // The whole envelope has 27 bytes and its length field keeps saying so. Cuts below 20 therefore
  // fail inside the header, and cuts from 20 to 26 fail when the 7 text bytes are taken.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    ByteReader in(cut);
    EXPECT_THROW(TextEnvelope e(in), EndOfDataError) << size;
  }
}

TEST(TextEnvelopeTest, TotalLengthBelowTheHeaderIsRefused) {
  auto bytes = Write(TextEnvelope(1, "abc", 2));
  // Offset 2 is the low byte of the total, 24 before; the high byte is already 0, so the total
  // becomes 19.
  bytes[2] = 19;
  ByteReader in(bytes);
  EXPECT_THROW(TextEnvelope e(in), InvalidArgumentError);
  // 20 is the smallest total accepted. The 4 old text bytes stay unread behind the envelope.
  bytes[2] = 20;  // no text bytes at all: an empty text
  ByteReader exact(bytes);
  EXPECT_EQ(TextEnvelope(exact).Text(), "");
}

TEST(TextEnvelopeTest, FailedReadKeepsTheEnvelopeAsItWas) {
  TextEnvelope envelope(9, "keep", 8);
  auto bytes = Write(TextEnvelope(1, "abc", 2));
  // Only the terminator is missing, so all four numbers have been read when the failure comes.
  // Number1 must still be 9 and not the 1 from the input.
  bytes.pop_back();
  ByteReader in(bytes);
  EXPECT_THROW(envelope.ReadEnvelope(in), EndOfDataError);
  EXPECT_EQ(envelope.Text(), "keep");
  EXPECT_EQ(envelope.Number1(), 9u);
}

TEST(TextEnvelopeTest, LongestTextFitsOneMoreByteIsRefusedNotCut) {
  // 65514 characters, the terminator and the header make 65535, the largest total a u16 can hold.
  const std::string longest(TextEnvelope::kMaxTextBytes - 1, 'x');
  const TextEnvelope fits(1, longest, 2);
  EXPECT_EQ(fits.EnvelopeLength(), 0xFFFF);
  const auto bytes = Write(fits);
  ByteReader in(bytes);
  EXPECT_EQ(TextEnvelope(in).Text().size(), longest.size() + 1);

  const TextEnvelope tooLong(1, longest + "x", 2);
  EXPECT_EQ(tooLong.EnvelopeLength(), 0x10000);
  // The buffer has room for all 65536 bytes, so the refusal can come only from the length limit.
  // The 0xAA fill would show a stray write.
  std::vector<uint8_t> out(0x10000, 0xAA);
  ByteWriter writer(out);
  EXPECT_THROW(tooLong.WriteEnvelope(writer), InvalidArgumentError);
  EXPECT_EQ(writer.Position(), 0u);
  EXPECT_EQ(out[0], 0xAA);
}

TEST(TextEnvelopeTest, WriterWithTooLittleRoomGetsNothing) {
  // One byte less than the 24 that "abc" needs.
  std::vector<uint8_t> out(23, 0xAA);
  ByteWriter writer(out);
  EXPECT_THROW(TextEnvelope(1, "abc", 2).WriteEnvelope(writer), InvalidArgumentError);
  EXPECT_EQ(writer.Position(), 0u);
}

TEST(TextEnvelopeTest, EnvelopesBackToBack) {
  const auto a = Write(TextEnvelope(1, "one", 0));
  const auto b = Write(TextEnvelope(2, "", 0));
  std::vector<uint8_t> both(a);
  both.insert(both.end(), b.begin(), b.end());
  ByteReader in(both);
  // The temporary moves the shared reader past the first 24 bytes, so the next envelope starts
  // exactly where this one ended.
  EXPECT_EQ(TextEnvelope(in).Number1(), 1u);
  const TextEnvelope second(in);
  EXPECT_EQ(second.Number1(), 2u);
  // Written from an empty text, it still carries its terminator, which reading keeps.
  EXPECT_EQ(second.Text(), std::string(1, '\0'));
  EXPECT_EQ(in.Remaining(), 0u);
}

}  // namespace
}  // namespace korvi
