// The code page 437 table of text mode: ASCII stays ASCII, control bytes draw
// nothing, and the upper half is the PC's accented letters, lines and blocks.
#include "app/frontend/screen/CodePage437.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

TEST(CodePage437, PrintableAsciiReadsAsAscii) {
  for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(kCodePage437[b], char32_t(b)) << b;
  EXPECT_EQ(CodePage437ToUtf8('A'), "A");
}

TEST(CodePage437, ControlBytesDrawNothing) {
  for (int b : {0x00, 0x01, 0x0A, 0x1B, 0x1F, 0x7F}) {
    EXPECT_EQ(kCodePage437[b], char32_t(0)) << b;
    EXPECT_EQ(CodePage437ToUtf8(static_cast<uint8_t>(b)), "") << b;
  }
}

TEST(CodePage437, UpperHalfIsThePcCharacterSet) {
  struct Case {
    uint8_t byte;
    char32_t codePoint;
    const char* utf8;
  };
  const Case cases[] = {
      {0x80, U'\u00C7', "\xC3\x87"},      // C cedilla
      {0x82, U'\u00E9', "\xC3\xA9"},      // e acute
      {0x9E, U'\u20A7', "\xE2\x82\xA7"},  // peseta sign
      {0xB0, U'\u2591', "\xE2\x96\x91"},  // light shade
      {0xB3, U'\u2502', "\xE2\x94\x82"},  // vertical line
      {0xC4, U'\u2500', "\xE2\x94\x80"},  // horizontal line
      {0xC9, U'\u2554', "\xE2\x95\x94"},  // double down and right
      {0xDB, U'\u2588', "\xE2\x96\x88"},  // full block
      {0xE1, U'\u00DF', "\xC3\x9F"},      // sharp s
      {0xE3, U'\u03C0', "\xCF\x80"},      // pi
      {0xFE, U'\u25A0', "\xE2\x96\xA0"},  // black square
      {0xFF, U'\u00A0', "\xC2\xA0"},      // no-break space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kCodePage437[c.byte], c.codePoint) << int(c.byte);
    EXPECT_EQ(CodePage437ToUtf8(c.byte), c.utf8) << int(c.byte);
  }
  // Every byte of the upper half stands for a character of its own.
  for (int a = 0x80; a < 0x100; ++a) {
    EXPECT_NE(kCodePage437[a], char32_t(0)) << a;
    for (int b = a + 1; b < 0x100; ++b) EXPECT_NE(kCodePage437[a], kCodePage437[b]) << a << " " << b;
  }
}

}  // namespace
}  // namespace korvi
