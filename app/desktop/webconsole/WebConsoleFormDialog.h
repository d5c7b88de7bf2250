// The form in which the user adds a web console or edits a saved one, as a
// modal window laid out by GTK: a grid of labelled fields (name, protocol as
// two linked toggle buttons, address, port), a line that shows while the
// console is checked, and Cancel (Stop while checking) and Save, the default.
// Bound to WebConsoleFormPresenter, which holds the rules; the probe's
// questions and the form's messages are shown as question dialogs over it.
// Escape cancels, Enter saves.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop/webconsole/PromptDialogs.h"
#include "app/shell/webconsole/WebConsoleFormPresenter.h"

namespace korvi::gtk {

class WebConsoleFormDialog {
 public:
  // Runs once, after the window has closed: saved is true when an entry was
  // saved. It may delete the dialog.
  using Finished = std::function<void(bool saved)>;

  // Shows the form over parent (may be null) to add a console (no index) or
  // edit the saved one at editIndex; probeAtOnce saves (and so checks) it at once.
  WebConsoleFormDialog(GtkWindow* parent, std::optional<int> editIndex, bool probeAtOnce, Finished finished);
  ~WebConsoleFormDialog();
  WebConsoleFormDialog(const WebConsoleFormDialog&) = delete;
  WebConsoleFormDialog& operator=(const WebConsoleFormDialog&) = delete;

  WebConsoleFormPresenter& Presenter() { return presenter_; }
  // The window while it is open, else null.
  GtkWidget* Widget() const { return window_; }

 private:
  struct Signals;
  void Build(GtkWindow* parent);
  // Shows the presenter's state: sensitivity, marks, the busy line, the buttons.
  void Refresh();
  void Finish(bool saved);

  WebConsoleFormPresenter presenter_;
  Finished finished_;
  PromptDialogs prompts_;
  GtkWidget* window_ = nullptr;
  GtkWidget* name_ = nullptr;
  GtkWidget* secure_ = nullptr;
  GtkWidget* plain_ = nullptr;
  GtkWidget* address_ = nullptr;
  GtkWidget* port_ = nullptr;
  GtkWidget* busy_ = nullptr;
  GtkWidget* spinner_ = nullptr;
  GtkWidget* cancel_ = nullptr;
  GtkWidget* save_ = nullptr;
  // The cancel button's two texts with their mnemonics (Cancel, and Stop
  // while a check runs).
  std::string cancelMarked_;
  std::string stopMarked_;
  // True while the form writes into its own fields.
  bool writing_ = false;
  Subscription changed_;
  Subscription alert_;
  Subscription prompt_;
  Subscription saved_;
  Subscription closed_;
};

}  // namespace korvi::gtk
