// The app's window on the desktop: a GTK window that holds the real widgets
// of the UI layer's window (its whole view tree, through the view mirror),
// follows its size, and runs GTK's loop (which turns the UI loop) until the
// user closes it or the program ends the run.
//
// Main thread only, except Quit, which any thread may call.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/desktop/toolkit/GtkIdleCall.h"
#include "app/desktop/toolkit/GtkKeyboardDock.h"
#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "app/desktop/toolkit/GtkViewMirror.h"
#include "platform/ui/Window.h"

namespace korvi::gtk {

// Opens the desktop: true when GTK reached a display. Call once, before any
// other GTK call; false means the program runs without a window.
bool OpenDesktop();

class GtkDesktopWindow {
 public:
  GtkDesktopWindow(GtkMainLoopBridge& bridge, std::shared_ptr<ui::Window> window, const std::string& title);
  ~GtkDesktopWindow();
  GtkDesktopWindow(const GtkDesktopWindow&) = delete;
  GtkDesktopWindow& operator=(const GtkDesktopWindow&) = delete;

  GtkViewMirror& Mirror() { return mirror_; }
  GtkWidget* Widget() const { return window_; }

  // Shows the window and runs until it is closed or Quit is called.
  void Run();
  // Any thread: ends Run.
  void Quit() { quit_->Schedule(); }
  // Any thread, even after the window is gone (then it does nothing): the
  // call that ends Run.
  std::shared_ptr<GtkIdleCall> QuitCall() const { return quit_; }
  bool Closed() const { return closed_; }
  // Main thread: the window's title, set only when it changes.
  void SetTitle(const std::string& title);

 private:
  void FollowSize();

  GtkMainLoopBridge& bridge_;
  std::shared_ptr<ui::Window> uiWindow_;
  GtkViewMirror mirror_;
  // The on-screen keys, under the window's screens.
  GtkKeyboardDock dock_;
  GtkWidget* window_ = nullptr;
  // Between the window and the mirror's container.
  GtkWidget* holder_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::shared_ptr<GtkIdleCall> quit_;
  bool closed_ = false;
};

}  // namespace korvi::gtk
