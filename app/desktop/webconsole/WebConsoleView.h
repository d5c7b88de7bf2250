// An open web console as a native page: a bar with Back (to the list), the
// console's name, Reload and Stop as icon buttons with accessible names (Stop
// only while the page loads, Reload only while it does not), and the
// console's web view under it, filling the page. Bound to
// WebConsolePagePresenter; its questions are shown as question dialogs.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "app/desktop/webconsole/PromptDialogs.h"
#include "app/shell/webconsole/WebConsolePagePresenter.h"

namespace korvi::gtk {

class WebConsoleView {
 public:
  explicit WebConsoleView(WebConsolePagePresenter& presenter);
  ~WebConsoleView();
  WebConsoleView(const WebConsoleView&) = delete;
  WebConsoleView& operator=(const WebConsoleView&) = delete;

  // The page's widget (owned by this object; a parent adds a reference).
  GtkWidget* Widget() const { return root_; }

 private:
  struct Signals;
  // Puts the open console's web view under the bar, or takes it out.
  void ShowWebView();
  void Refresh();

  WebConsolePagePresenter& presenter_;
  PromptDialogs prompts_;
  GtkWidget* root_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* reload_ = nullptr;
  GtkWidget* stop_ = nullptr;
  GtkWidget* slot_ = nullptr;
  // The web view's widget in the slot now, compared only.
  GtkWidget* shown_ = nullptr;
  Subscription opened_;
  Subscription closed_;
  Subscription loading_;
  Subscription prompt_;
  Subscription withdrawn_;
};

}  // namespace korvi::gtk
