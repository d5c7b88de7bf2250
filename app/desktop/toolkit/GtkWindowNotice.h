// A notice of the window's, for what the user should know once without
// anything in the way of the screens: a button with an information sign
// that appears at the end of the window's header bar (beside the window's
// own buttons, so no page moves), named by the notice's text (which assistive
// technology reads and its tooltip shows), and shows the text when pressed. A window without a header bar gets a line above
// its content instead.
//
// Construct and destroy on the main thread, after the window has its
// header bar and content; the function Teller gives may be called from any
// thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/desktop/toolkit/GtkIdleCall.h"

namespace korvi::gtk {

class GtkWindowNotice {
 public:
  // The most characters a line of the shown text holds.
  static constexpr int kLineCharacters = 48;

  explicit GtkWindowNotice(GtkWidget* window);
  ~GtkWindowNotice();
  GtkWindowNotice(const GtkWindowNotice&) = delete;
  GtkWindowNotice& operator=(const GtkWindowNotice&) = delete;

  // Main thread: shows the notice.
  void Show(const std::string& text);
  // A function any thread may call, even once the notice is gone (then it
  // does nothing), that shows the notice from GTK's loop.
  std::function<void()> Teller(std::string text) const;

 private:
  struct Pending {
    std::mutex mutex;
    std::string text;
  };

  GtkWidget* button_ = nullptr;
  GtkWidget* popover_ = nullptr;
  GtkWidget* label_ = nullptr;
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
  std::shared_ptr<GtkIdleCall> showPending_;
};

}  // namespace korvi::gtk
