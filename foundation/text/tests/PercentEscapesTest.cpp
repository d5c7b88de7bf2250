/*
 * Checks percent-decoding, in its plain and its form-value variant, then encoding, and the
 * hexadecimal digit lookup. Malformed escapes are expected to come through unchanged rather than
 * fail, and encoding followed by decoding must give back the same bytes.
 */
#include "foundation/text/PercentEscapes.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/HexDigits.h"

namespace korvi {
namespace {

TEST(PercentEscapesTest, DecodesWellFormedEscapesAndKeepsTheRest) {
  struct Case {
    std::string_view text;
    std::string decoded;
    std::string form;
  };
  // In "%%41" the first '%' starts no escape and stays, and reading resumes at the very next
  // character, so "%41" still becomes 'A'. In "a+b%2B" the form value turns only the literal '+'
  // into a space; the one that comes from %2B remains.
  const Case cases[] = {
      {"", "", ""},
      {"a%2Fb%3a", "a/b:", "a/b:"},
      {"100%", "100%", "100%"},           // no digits after '%'
      {"%4", "%4", "%4"},                 // one digit, at the end
      {"%zz%4g", "%zz%4g", "%zz%4g"},     // not hexadecimal
      {"a+b%2B", "a+b+", "a b+"},         // '+' is a space only in a form value
      {"%00%FF", std::string("\0\xFF", 2), std::string("\0\xFF", 2)},
      {"%%41", "%A", "%A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent::Decode(c.text), c.decoded) << c.text;
    EXPECT_EQ(percent::DecodeFormValue(c.text), c.form) << c.text;
  }
}

TEST(PercentEscapesTest, EncodesAllButUnreservedAndDecodesBack) {
  EXPECT_EQ(percent::Encode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percent::Encode("a b&c=d/\xC3\xA9%"), "a%20b%26c%3Dd%2F%C3%A9%25");
  // Covers NUL, '%' itself and bytes that are not valid UTF-8.
  std::string every;
  for (int i = 0; i < 256; ++i) every.push_back(static_cast<char>(i));
  EXPECT_EQ(percent::Decode(percent::Encode(every)), every);
}

TEST(PercentEscapesTest, HexDigitsInEitherCase) {
  EXPECT_EQ(hex::DigitValue('0'), 0);
  EXPECT_EQ(hex::DigitValue('9'), 9);
  EXPECT_EQ(hex::DigitValue('a'), 10);
  EXPECT_EQ(hex::DigitValue('F'), 15);
  // Apart from the space and NUL, these are the direct neighbours of the ranges 0-9, A-F and a-f,
  // where an off-by-one bound would show.
  for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(hex::DigitValue(c), -1) << c;
}

}  // namespace
}  // namespace korvi
