/*
 * Checks that control characters in a text are written as visible escapes and that their presence
 * can be detected. One table pins the exact output, a second test feeds in all 256 byte values,
 * and the last covers the detection alone.
 */
#include "foundation/text/EscapedText.h"

#include <gtest/gtest.h>

#include <string>

namespace korvi {
namespace {

TEST(EscapedTextTest, ControlCharactersAreShownAndEverythingElseIsKept) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "KORVI\\alice at host.example:443", "KORVI\\alice at host.example:443"},
      {"line end forging a line", "ann\r\n01:02:03.004 Info [App] forged", "ann\\r\\n01:02:03.004 Info [App] forged"},
      {"terminal escape", "ann\x1B[2J\x1B]0;title\x07", "ann\\x1B[2J\\x1B]0;title\\x07"},
      {"NUL in the middle", std::string("host\0.example", 13), "host\\x00.example"},
      {"tab and DEL", "a\tb\x7F", "a\\tb\\x7F"},
      {"UTF-8 kept", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"C1 control (CSI)", "a\xC2\x9B" "31m", "a\\u009B31m"},
      {"raw C1 byte", "a\x9B" "31m", "a\\x9B31m"},
      {"right-to-left override", "txt.\xE2\x80\xAE" "exe", "txt.\\u202Eexe"},
      {"line separator", "a\xE2\x80\xA8" "b", "a\\u2028b"},
      {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"cut sequence at the end", "ok\xE2\x82", "ok\\xE2\\x82"},
      {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControlCharacters(c.text), c.shown) << c.name;
  }
}

TEST(EscapedTextTest, AnEscapedTextHasNoControlCharacterLeft) {
  std::string every;
  // In ascending order no lead byte is followed by a continuation byte, so the bytes from 0x80 up
  // form no valid character and the output must be printable ASCII throughout.
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  const std::string shown = EscapeControlCharacters(every);
  for (const char c : shown) {
    // char may be signed, and a byte such as 0x9B would then compare and print as a negative
    // number.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << int(byte) << " left in " << shown;
  }
}

TEST(EscapedTextTest, ControlCharactersAreFoundWhereverTheyAre) {
  EXPECT_FALSE(ContainsControlCharacter("KORVI\\alice M\xC3\xBCller"));
  EXPECT_FALSE(ContainsControlCharacter("latin-1 \xE9t\xE9"));  // no character at all: escaped where written
  EXPECT_TRUE(ContainsControlCharacter("ann\r\nforged"));
  // The explicit length keeps the NUL inside the string; the bare literal would end at "a".
  EXPECT_TRUE(ContainsControlCharacter(std::string("a\0b", 3)));
  EXPECT_TRUE(ContainsControlCharacter("ann\x1B[31m"));
  EXPECT_TRUE(ContainsControlCharacter("a\xC2\x85" "b"));  // NEL
  EXPECT_TRUE(ContainsControlCharacter("txt.\xE2\x80\xAE" "exe"));
}

}  // namespace
}  // namespace korvi
