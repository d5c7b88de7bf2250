#include "app/desktop/dialogs/Mnemonics.h"

#include <optional>

namespace korvi::gtk {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A letter after anything but a letter, a digit or a byte of a character
// beyond ASCII starts a word.
bool StartsWord(std::string_view text, std::size_t i) {
  if (i == 0) return true;
  const auto before = static_cast<unsigned char>(text[i - 1]);
  return before < 0x80 && !IsLetter(char(before)) && !(before >= '0' && before <= '9');
}

}  // namespace

std::string MnemonicLetters::Mark(std::string_view text) {
  std::optional<std::size_t> chosen;
  // Words' first letters first, then any letter; an ASCII letter is never
  // part of a longer UTF-8 sequence, so the mark never splits a character.
  for (const bool wordsOnly : {true, false}) {
    for (std::size_t i = 0; i < text.size() && !chosen; ++i) {
      if (IsLetter(text[i]) && (!wordsOnly || StartsWord(text, i)) && !taken_.contains(Lower(text[i]))) chosen = i;
    }
  }
  if (chosen) taken_.insert(Lower(text[*chosen]));
  std::string marked;
  marked.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (chosen == i) marked += '_';
    marked += text[i];
    if (text[i] == '_') marked += '_';
  }
  return marked;
}

std::vector<std::string> MarkMnemonics(const std::vector<std::string_view>& texts) {
  MnemonicLetters letters;
  std::vector<std::string> marked;
  marked.reserve(texts.size());
  for (std::string_view text : texts) marked.push_back(letters.Mark(text));
  return marked;
}

char MnemonicOf(std::string_view marked) {
  for (std::size_t i = 0; i + 1 < marked.size(); ++i) {
    if (marked[i] != '_') continue;
    if (marked[i + 1] == '_') {
      ++i;  // a '_' of the text itself
      continue;
    }
    return IsLetter(marked[i + 1]) ? Lower(marked[i + 1]) : '\0';
  }
  return '\0';
}

void SetMnemonicLabel(GtkWidget* button, MnemonicLetters& letters, std::string_view text) {
  SetMarkedLabel(button, letters.Mark(text));
}

void SetMarkedLabel(GtkWidget* button, const std::string& marked) {
  if (GTK_IS_CHECK_BUTTON(button)) {
    gtk_check_button_set_use_underline(GTK_CHECK_BUTTON(button), TRUE);
    gtk_check_button_set_label(GTK_CHECK_BUTTON(button), marked.c_str());
  } else {
    gtk_button_set_use_underline(GTK_BUTTON(button), TRUE);
    gtk_button_set_label(GTK_BUTTON(button), marked.c_str());
  }
  // The toolkit also gives the button its label as written, mark and all, as
  // a name of its own, which assistive technology would read besides the
  // name its label gives it (the text as shown): only the label's is kept.
  gtk_accessible_reset_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL);
}

GtkWidget* MnemonicButton(MnemonicLetters& letters, std::string_view text) {
  GtkWidget* button = gtk_button_new();
  SetMnemonicLabel(button, letters, text);
  return button;
}

void SetMnemonicCaption(GtkWidget* label, MnemonicLetters& letters, std::string_view text, GtkWidget* field) {
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), letters.Mark(text).c_str());
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), field);
}

}  // namespace korvi::gtk
