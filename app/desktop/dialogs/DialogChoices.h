// Our own choices for the desktop's dialogs, read by the dialogs and their tests.
#pragma once

namespace korvi::dialog_choice {

// Space around the dialog's content, between its rows and between its buttons.
constexpr int kMargin = 18;
constexpr int kRowSpacing = 12;
constexpr int kButtonSpacing = 8;
// Texts wrap at about this many characters, so a long message makes the
// dialog taller rather than wider than a screen.
constexpr int kTextWidthChars = 48;
// The style class that marks the button Enter activates.
constexpr const char* kDefaultStyle = "suggested-action";
constexpr const char* kDestructiveStyle = "destructive-action";
// The key that answers a dialog with its cancel button.
constexpr const char* kCancelKey = "Escape";

}  // namespace korvi::dialog_choice
