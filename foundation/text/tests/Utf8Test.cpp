/*
 * Checks the UTF-8 rules from both sides. One table of byte sequences drives the decoding and
 * validation test, and its valid rows are also encoded again to show that Append reverses Decode.
 * Separate tests cover recovery after broken bytes, the replacement of values that are no
 * characters, and the counting of characters and announced lengths.
 */
#include "foundation/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace korvi {
namespace {

// One row per kind of sequence a reader meets: what Decode makes of the bytes
// at offset 0 (length 0: no valid sequence) and whether the whole text is valid.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::size_t length;
  // Not compared when length is 0, because Decode then leaves its output alone.
  char32_t value;
  bool valid;
};

// Refused rows sit close to the limits: E0 80 AF carries only 0x2F, below the 0x800 that needs
// three bytes, and F4 90 80 80 works out at 0x110000, one past the last character. The NUL row
// needs its explicit length, or the string would be empty.
const DecodeCase kDecodeCases[] = {
    {"ascii", "A", 1, U'A', true},
    {"nul", std::string("\0", 1), 1, 0, true},
    {"two bytes", "\xC3\xA9", 2, 0xE9, true},
    {"three bytes", "\xE2\x82\xAC", 3, 0x20AC, true},
    {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600, true},
    {"last character", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF, true},
    {"smallest two-byte", "\xC2\x80", 2, 0x80, true},
    {"largest before surrogates", "\xED\x9F\xBF", 3, 0xD7FF, true},
    {"first after surrogates", "\xEE\x80\x80", 3, 0xE000, true},
    {"overlong slash in two", "\xC0\xAF", 0, 0, false},
    {"overlong nul in two", "\xC0\x80", 0, 0, false},
    {"overlong in three", "\xE0\x80\xAF", 0, 0, false},
    {"overlong in four", "\xF0\x80\x80\xAF", 0, 0, false},
    {"high surrogate", "\xED\xA0\x80", 0, 0, false},
    {"low surrogate", "\xED\xBF\xBF", 0, 0, false},
    {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0, false},
    {"five-byte lead", "\xF8\x88\x80\x80\x80", 0, 0, false},
    {"stray continuation", "\x80", 0, 0, false},
    {"lead 0xFF", "\xFF", 0, 0, false},
    {"truncated two", "\xC3", 0, 0, false},
    {"truncated three", "\xE2\x82", 0, 0, false},
    {"truncated four", "\xF0\x9F\x98", 0, 0, false},
    {"continuation missing", "\xE2\x41\x41", 0, 0, false},
};

TEST(Utf8Test, DecodeAcceptsOnlyShortestFormCharacters) {
  for (const DecodeCase& c : kDecodeCases) {
    char32_t value = 0;
    EXPECT_EQ(utf8::Decode(c.bytes, 0, value), c.length) << c.name;
    if (c.length != 0) {
      EXPECT_EQ(value, c.value) << c.name;
    }
    // Each row holds at most one valid character and nothing after it, so the whole text is valid
    // exactly when Decode accepts it.
    EXPECT_EQ(utf8::IsValid(c.bytes), c.valid) << c.name;
  }
}

TEST(Utf8Test, DecodeOrReplaceStepsOverABrokenByteAlone) {
  // Each byte of a broken sequence is replaced on its own, and the character
  // after it is read whole.
  const std::string text = "a\xE2\x82" "b\xC0\xAF\xF0\x9F\x98\x80";
  std::u32string read;
  // The loop has no step of its own: DecodeOrReplace moves at by reference, by at least one byte.
  // E2 82 fails at 'b', so E2 and 82 each give a replacement and 'b' is still read.
  for (std::size_t at = 0; at < text.size();) read.push_back(utf8::DecodeOrReplace(text, at));
  EXPECT_EQ(read, (std::u32string{U'a', utf8::kReplacement, utf8::kReplacement, U'b', utf8::kReplacement,
                                  utf8::kReplacement, 0x1F600}));
}

TEST(Utf8Test, AppendWritesEveryCharacterBackAsDecoded) {
  for (const DecodeCase& c : kDecodeCases) {
    // Refused rows have no character to write back.
    if (!c.valid) continue;
    std::string out;
    utf8::Append(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.name;
  }
}

TEST(Utf8Test, AppendWritesNoSurrogateOrValuePastTheLastCharacter) {
  for (const char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out;
    utf8::Append(out, bad);
    // EF BF BD is the UTF-8 form of kReplacement, U+FFFD.
    EXPECT_EQ(out, "\xEF\xBF\xBD") << static_cast<uint32_t>(bad);
  }
}

TEST(Utf8Test, CountsCharactersAndAnnouncedLengths) {
  EXPECT_EQ(utf8::CharacterCount(""), 0u);
  // Ten bytes in sequences of one, two, three and four make four characters.
  EXPECT_EQ(utf8::CharacterCount("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(utf8::AnnouncedLength(0x41), 1u);
  EXPECT_EQ(utf8::AnnouncedLength(0xC3), 2u);
  EXPECT_EQ(utf8::AnnouncedLength(0xE2), 3u);
  EXPECT_EQ(utf8::AnnouncedLength(0xF0), 4u);
  EXPECT_EQ(utf8::AnnouncedLength(0x80), 1u);  // a walker always moves on
  EXPECT_EQ(utf8::AnnouncedLength(0xFF), 1u);
}

}  // namespace
}  // namespace korvi
