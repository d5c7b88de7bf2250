// Mnemonics (Alt and an underlined letter) for the captions and buttons one
// window shows at once, chosen so that no two share a letter: a text takes
// the first letter of one of its words that no earlier text took, else any
// other of its letters, else none. A text keeps what it says: only an
// underline is added, and a '_' of its own is written so that it shows.
// Only the letters a to z are chosen (Alt and a digit picks the window's tabs).
//
// Main thread only for the widget helpers.
#pragma once

#include <gtk/gtk.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::gtk {

class MnemonicLetters {
 public:
  // The text marked for GTK's mnemonic labels ("_Cancel", "Sign _in").
  std::string Mark(std::string_view text);

 private:
  std::set<char> taken_;
};

// The texts marked in order, each with a letter none before it took.
std::vector<std::string> MarkMnemonics(const std::vector<std::string_view>& texts);

// The letter a marked text underlines, in lower case ('\0' when none): the
// key pressed with Alt.
char MnemonicOf(std::string_view marked);

// A button whose label has the next free mnemonic; assistive technology
// hears the text as shown, without the underline's mark.
GtkWidget* MnemonicButton(MnemonicLetters& letters, std::string_view text);
// Gives an existing button (or check button) that label.
void SetMnemonicLabel(GtkWidget* button, MnemonicLetters& letters, std::string_view text);
// Gives the button a label marked before (a button whose text changes keeps
// a letter for each of its texts).
void SetMarkedLabel(GtkWidget* button, const std::string& marked);
// Makes the label show its text with the next free mnemonic, which moves the
// keyboard to `field`. The label then names the field to assistive
// technology, so the field needs no name of its own (it would be read twice).
void SetMnemonicCaption(GtkWidget* label, MnemonicLetters& letters, std::string_view text, GtkWidget* field);

}  // namespace korvi::gtk
