#include <gtest/gtest.h>

#include <string>

#include "foundation/core/KorviError.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/TextRange.h"

namespace korvi::ui {
namespace {

TEST(TextMetricsTest, WrapsAtWordsWithinTheLimit) {
  const Font font = Font::System(10);  // 5 points a character, 12.5 a line
  struct Case {
    const char* text;
    Size limit;
    int max_lines;
    Size expected;
  };
  const Case cases[] = {
      {"", {100, 100}, 0, {0, 0}},
      {"hello", {100, 100}, 0, {25, 12.5}},
      {"hello world", {30, 100}, 0, {25, 25}},            // six characters a line: two lines
      {"abcdefghijkl", {30, 100}, 0, {30, 25}},           // a long word breaks between characters
      {"a b c d e f g h", {10, 100}, 0, {5, 100}},        // eight lines
      {"a b c d e f g h", {10, 30}, 0, {5, 25}},          // cut to the lines that fit the height
      {"a b c d e f g h", {10, 100}, 2, {5, 25}},         // cut to the line limit
      {"one\ntwo", {100, 100}, 0, {15, 25}},               // hard line breaks stay
      {"\xC3\xA9t\xC3\xA9", {100, 100}, 0, {15, 12.5}},  // characters, not bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(MeasureText(c.text, font, c.limit, c.max_lines), c.expected) << c.text;
}

TEST(TextMetricsTest, LabelFitsItsTextWithinItsLines) {
  Label label;
  label.SetFont(Font::System(10));
  label.SetText("one two three four");
  label.SetNumberOfLines(2);
  EXPECT_EQ(label.SizeThatFits({40, 1000}), (Size{35, 25}));  // "one two" / "three", cut at two lines
}

TEST(TextRangeTest, Utf16PositionsOverUtf8Text) {
  const std::string text = "a\xF0\x9F\x98\x80" "b";  // a, an emoji (two units), b
  EXPECT_EQ(Utf16Length(text), 4u);
  EXPECT_EQ(ReplaceUtf16Range(text, {1, 2}, "-"), "a-b");
  EXPECT_EQ(ReplaceUtf16Range(text, {4, 0}, "c"), text + "c");
  EXPECT_THROW(ReplaceUtf16Range(text, {2, 1}, ""), InvalidArgumentError);  // inside the emoji
  EXPECT_THROW(ReplaceUtf16Range(text, {3, 5}, ""), InvalidArgumentError);
  EXPECT_THROW(ReplaceUtf16Range(text, {9, 0}, ""), InvalidArgumentError);
  EXPECT_EQ(LastCharacterRange(text), (TextRange{3, 1}));
  EXPECT_EQ(LastCharacterRange("a\xF0\x9F\x98\x80"), (TextRange{1, 2}));
  EXPECT_EQ(LastCharacterRange(""), (TextRange{0, 0}));
  EXPECT_EQ(Utf16Length("\xFF\xFE"), 2u);  // malformed bytes count one each
}

}  // namespace
}  // namespace korvi::ui
