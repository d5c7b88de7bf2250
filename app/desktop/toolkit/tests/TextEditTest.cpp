#include <gtest/gtest.h>

#include "app/desktop/toolkit/TextEdit.h"
#include "platform/ui/TextRange.h"

namespace korvi::gtk {
namespace {

TEST(TextEdit, EachEntryChangeIsTheSmallestWholeCharacterEdit) {
  struct Case {
    std::string before, after;
    std::size_t location, length;
    std::string replacement;
  };
  const Case cases[] = {
      {"", "a", 0, 0, "a"},
      {"abc", "abcd", 3, 0, "d"},
      {"abc", "ab", 2, 1, ""},
      {"abc", "aXc", 1, 1, "X"},
      {"aaa", "aa", 2, 1, ""},
      {"abc", "", 0, 3, ""},
      {"same", "same", 4, 0, ""},
      // U+00E9 and U+00E8 share their first byte: the edit takes the whole character.
      {"\xC3\xA9", "\xC3\xA8", 0, 1, "\xC3\xA8"},
      // A character beyond the basic plane counts two units before the edit.
      {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80y", 2, 1, "y"},
      {"x\xC3\xA9", "x\xC3\xA9\xC3\xA9", 2, 0, "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + " -> " + c.after);
    const TextEdit edit = EditBetween(c.before, c.after);
    EXPECT_EQ(edit.range, (ui::TextRange{c.location, c.length}));
    EXPECT_EQ(edit.replacement, c.replacement);
    // Applying the edit gives the entry's text back.
    EXPECT_EQ(ui::ReplaceUtf16Range(c.before, edit.range, edit.replacement), c.after);
  }
}

}  // namespace
}  // namespace korvi::gtk
