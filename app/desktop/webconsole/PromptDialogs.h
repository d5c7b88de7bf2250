// A web console's question or message shown as the desktop's question
// dialog: at most one at a time per owner, replaced by the next and closed
// unanswered when the owner says so or goes.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "app/desktop/dialogs/QuestionDialog.h"
#include "app/shell/webconsole/WebConsolePrompt.h"

namespace korvi::gtk {

class PromptDialogs {
 public:
  PromptDialogs() = default;
  ~PromptDialogs() { Close(); }
  PromptDialogs(const PromptDialogs&) = delete;
  PromptDialogs& operator=(const PromptDialogs&) = delete;

  // Shows the prompt over parent; its answer is given when the user answers.
  void Ask(GtkWindow* parent, WebConsolePrompt prompt);
  // A message with one button that only closes it.
  void Tell(GtkWindow* parent, const std::string& title, const std::string& message, const std::string& dismiss);
  // Closes the open dialog without an answer; idempotent.
  void Close();
  bool Open() const { return dialog_ != nullptr; }

 private:
  std::unique_ptr<QuestionDialog> dialog_;
};

// The window a widget is shown in, or null.
GtkWindow* WindowOf(GtkWidget* widget);

}  // namespace korvi::gtk
