// The pieces every settings section is built of, laid out by GTK: a section
// that scrolls vertically, headings, lists of rows, and a row with a caption
// (and a line under it saying what it sets) at its start and its control at
// its end. Captions wrap rather than being cut when the window is narrow.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "app/desktop/dialogs/Mnemonics.h"

namespace korvi::gtk {

// A vertical box of groups inside a scrolled window; the box is returned
// through `content`.
GtkWidget* ScrolledSection(GtkWidget** content);
// A bold heading of a group.
GtkWidget* GroupHeading(std::string_view text);
// A wrapping label for text that reads as prose.
GtkWidget* ProseLabel(std::string_view text);
// A list of rows that selects nothing, drawn as one framed group.
GtkWidget* RowList();
// A row: the caption and, when given, its description under it, then the
// control (may be null). The control is named by the caption for assistive
// technology (as its label when it has a mnemonic). Given letters (those of the section's other captions and
// buttons), the caption's mnemonic moves the keyboard to the control.
// Appended to `list` when given.
GtkWidget* PreferenceRow(GtkWidget* list, std::string_view caption, std::string_view description,
                         GtkWidget* control, MnemonicLetters* letters = nullptr);

}  // namespace korvi::gtk
