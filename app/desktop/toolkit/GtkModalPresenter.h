// The system's own modal screens of the UI layer on the desktop: an alert
// (AlertController) presented anywhere in the window becomes a modal GTK
// dialog with its title, message and buttons (Enter chooses its default
// action, Escape its cancel action), and a share sheet
// (ActivityViewController) of files becomes a file chooser where the user
// picks where to save them. What the user chooses goes back through the
// alert's TapActionByUser, or the sheet is dismissed once the files are
// saved (or the user cancelled).
//
// Main thread only; Sync runs after every run of the UI loop.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "app/desktop/dialogs/QuestionDialog.h"
#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"

namespace korvi::gtk {

class GtkModalPresenter {
 public:
  GtkModalPresenter(GtkMainLoopBridge& bridge, std::shared_ptr<ui::Window> window, GtkWidget* parent);
  ~GtkModalPresenter();
  GtkModalPresenter(const GtkModalPresenter&) = delete;
  GtkModalPresenter& operator=(const GtkModalPresenter&) = delete;

  // Shows the topmost presented alert or sheet, and closes a dialog whose
  // controller went away by itself.
  void Sync();

 private:
  void Close();
  // The controller of the open dialog while it is still presented on top, else null.
  ui::ViewController* Shown() const;
  void ShowAlert(ui::AlertController& alert);
  void ShowSaveDialog(ui::ActivityViewController& sheet);

  GtkMainLoopBridge& bridge_;
  std::weak_ptr<ui::Window> window_;
  GtkWidget* parent_;
  // The controller the open dialog stands for (compared, dereferenced only
  // through Shown), and the dialog.
  const ui::ViewController* shown_ = nullptr;
  // The open dialog: a question for an alert, a file chooser for a sheet.
  std::unique_ptr<QuestionDialog> question_;
  GtkWidget* dialog_ = nullptr;
};

}  // namespace korvi::gtk
