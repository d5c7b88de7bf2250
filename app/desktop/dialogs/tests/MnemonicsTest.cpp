// The letters chosen for a window's mnemonics: a letter of its own for each
// text, words' first letters first, the text itself kept.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/dialogs/Mnemonics.h"

namespace korvi::gtk {
namespace {

TEST(Mnemonics, EachTextGetsALetterNoOtherHas) {
  struct Case {
    std::vector<std::string_view> texts;
    std::vector<std::string> marked;
  };
  const Case cases[] = {
      // The first letters when they are free.
      {{"User name", "Password", "Cancel", "Sign in"}, {"_User name", "_Password", "_Cancel", "_Sign in"}},
      // A taken first letter: another word's first letter, then any letter.
      {{"Save", "Stop", "Sign in"}, {"_Save", "S_top", "Sign _in"}},
      {{"HTTPS", "HTTP"}, {"_HTTPS", "H_TTP"}},
      // Letter case does not matter: Alt and s is one key.
      {{"save", "Send"}, {"_save", "S_end"}},
      // A text's own '_' shows as it is; digits and characters beyond ASCII
      // are never chosen, nor split.
      {{"log_file", "2 ümlauts"}, {"_log__file", "2 ü_mlauts"}},
      // No letter left: the text shows without a mnemonic.
      {{"ab", "ba", "ab_"}, {"_ab", "_ba", "ab__"}},
      {{"", "..."}, {"", "..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked.front());
    EXPECT_EQ(MarkMnemonics(c.texts), c.marked);
  }
}

TEST(Mnemonics, TheKeyIsTheMarkedLetterInLowerCase) {
  EXPECT_EQ(MnemonicOf("_Cancel"), 'c');
  EXPECT_EQ(MnemonicOf("Sign _in"), 'i');
  EXPECT_EQ(MnemonicOf("log__file _Now"), 'n');
  EXPECT_EQ(MnemonicOf("log__file"), '\0');
  EXPECT_EQ(MnemonicOf("ends_"), '\0');
}

}  // namespace
}  // namespace korvi::gtk
