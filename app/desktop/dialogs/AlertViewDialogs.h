// The app's own alerts (KorviAlertView: errors, notices, the sign-in and
// certificate prompts of the remote screen and the web consoles) as dialogs
// of the desktop instead of boxes drawn over the screen: after every run of
// the UI loop the newest alert shown gets a QuestionDialog; the user's
// answer (the typed user name and password, the option) goes back into the
// alert, which is then dismissed with the chosen button exactly as a tap on
// it would. An alert the app takes away closes its dialog.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/desktop/dialogs/QuestionDialog.h"
#include "CommonControls/alert/KorviAlertView.h"

namespace korvi::gtk {

// What the dialog of an alert shows: its texts, fields, option and buttons
// (the cancel button first, as the alert numbers them).
QuestionContent QuestionOf(KorviAlertView& alert);

class AlertViewDialogs {
 public:
  // `parent` is the window the dialogs are modal to; `wake` asks for a run
  // of the UI loop after an answer.
  AlertViewDialogs(GtkWindow* parent, std::function<void()> wake);
  ~AlertViewDialogs();
  AlertViewDialogs(const AlertViewDialogs&) = delete;
  AlertViewDialogs& operator=(const AlertViewDialogs&) = delete;

  // Alerts a view of their own already shows (a page that puts its prompts
  // in dialogs itself) are left to it.
  using AlertFilter = std::function<bool(const KorviAlertView& alert)>;
  void SetShownElsewhere(AlertFilter elsewhere) { elsewhere_ = std::move(elsewhere); }
  // Shows the newest alert's dialog, and closes one whose alert went away.
  void Sync();
  // The open dialog's window, or null (for tests).
  GtkWidget* DialogWidget() const { return dialog_ ? dialog_->Widget() : nullptr; }

 private:
  void Answer(QuestionAnswer& answer);
  // Whether the parent window is mapped by the display; if not, Sync runs
  // again once it is.
  bool ParentOnScreen();

  GtkWindow* parent_;
  std::function<void()> wake_;
  AlertFilter elsewhere_;
  std::weak_ptr<KorviAlertView> shown_;
  // What the open dialog shows, so an alert whose texts change is shown again.
  std::string shownKey_;
  std::unique_ptr<QuestionDialog> dialog_;
  // Watches of the parent window and its surface while it has yet to show.
  gulong mapWatch_ = 0;
  GdkSurface* watched_ = nullptr;
  gulong surfaceWatch_ = 0;
};

}  // namespace korvi::gtk
