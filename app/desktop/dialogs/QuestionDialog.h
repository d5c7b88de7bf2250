// A question to the user in a modal window of its own, laid out by GTK: a
// title, a message, optionally a user-name and a password field and an
// option to tick, and a row of buttons. Enter activates the default button
// (marked as such), Escape and the window's close answer with the cancel
// button when there is one. The captions, the option and the buttons have
// mnemonics, chosen top to bottom (MnemonicLetters): Alt and a caption's
// letter moves into its field, a button's answers with it. The answer comes
// once, through a callback on GTK's main loop; nothing waits for it.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvi::gtk {

struct QuestionButton {
  std::string label;
  bool destructive = false;
};

struct QuestionContent {
  std::string title;
  std::string message;
  // A user-name and a password field, with their labels and first texts.
  bool credentials = false;
  std::string userLabel;
  std::string passwordLabel;
  std::string user;
  std::string password;
  // A caption shows an option to tick; empty: no option.
  std::string optionCaption;
  bool optionOn = false;
  std::vector<QuestionButton> buttons;
  // The button Enter activates, and the one Escape and the window's close
  // choose (none: the question must be answered with a button).
  std::size_t defaultButton = 0;
  std::optional<std::size_t> cancelButton;
};

struct QuestionAnswer {
  std::size_t button = 0;
  std::string user;
  std::string password;
  bool optionOn = false;
};

class QuestionDialog {
 public:
  using Answered = std::function<void(QuestionAnswer&)>;

  // Shows the dialog over parent (may be null). `answered` runs at most once,
  // after the dialog has closed; the password is wiped once it returns.
  QuestionDialog(GtkWindow* parent, const QuestionContent& content, Answered answered);
  // Closes the dialog without an answer.
  ~QuestionDialog();
  QuestionDialog(const QuestionDialog&) = delete;
  QuestionDialog& operator=(const QuestionDialog&) = delete;

  // Closes the dialog without an answer; idempotent.
  void Close();
  // The dialog's window while it is open, else null (for tests).
  GtkWidget* Widget() const { return window_; }

 private:
  // Answers with this button: the fields are read, the dialog closes, then
  // the callback runs (which may delete this object).
  void Answer(std::size_t button);

  GtkWidget* window_ = nullptr;
  // The dialog's surface, watched until the display has mapped it.
  GdkSurface* surface_ = nullptr;
  // The window it is modal to, while it lives.
  GtkWindow* parent_ = nullptr;
  GtkWidget* userEntry_ = nullptr;
  GtkWidget* passwordEntry_ = nullptr;
  GtkWidget* option_ = nullptr;
  std::optional<std::size_t> cancel_;
  Answered answered_;
};

}  // namespace korvi::gtk
