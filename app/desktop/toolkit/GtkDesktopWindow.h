// The app's window on the desktop: an application window whose header bar
// switches a stack of pages, one per tab of the UI layer's root tab bar, in
// the tabs' order, each page a native view of its own over the tab's
// screens, with the on-screen keys docked under the pages. The window keeps
// the shown page and the UI layer's selected tab in step both ways, and runs
// GTK's loop (which turns the UI loop) until the user closes it or the
// program ends the run.
//
// Main thread only, except Quit, which any thread may call.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/toolkit/GtkIdleCall.h"
#include "app/desktop/toolkit/GtkKeyboardDock.h"
#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace korvi::gtk {

// Opens the desktop: true when GTK reached a display. Call once, before any
// other GTK call; false means the program runs without a window. The
// program's name is what the desktop knows its windows by (their class).
bool OpenDesktop(const char* programName);

class GtkDesktopWindow {
 public:
  // `app` registered (its startup run); the window is one of its windows.
  GtkDesktopWindow(GtkMainLoopBridge& bridge, GtkApplication* app, std::shared_ptr<ui::Window> window,
                   const std::string& title);
  ~GtkDesktopWindow();
  GtkDesktopWindow(const GtkDesktopWindow&) = delete;
  GtkDesktopWindow& operator=(const GtkDesktopWindow&) = delete;

  GtkWidget* Widget() const { return window_; }
  GtkMainLoopBridge& Bridge() { return bridge_; }
  // The UI layer's window: its screens lay out in its frame, which a page
  // showing a screen sizes to its own place.
  const std::shared_ptr<ui::Window>& UiWindow() const { return uiWindow_; }

  // Adds the next tab's page (the first page shows the UI layer's tab 0),
  // named for code and titled for the user; the stack takes the widget.
  void AddPage(const std::string& name, const std::string& title, GtkWidget* page);
  // The widget of the page shown.
  GtkWidget* ShownPage() const;
  // Shows the page of this tab (as the user's choice would).
  void ShowTab(int index);

  // Main thread: the size the window opens at (before it is shown), and the
  // size it has now (what the user made it).
  void SetOpeningSize(int width, int height);
  void CurrentSize(int& width, int& height) const;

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
  // After each run of the UI loop: the stack shows the UI layer's selected tab.
  void FollowSelectedTab();
  // The stack's shown page changed: the UI layer selects its tab.
  void PageShown();
  int PageIndex(GtkWidget* page) const;

  GtkMainLoopBridge& bridge_;
  std::shared_ptr<ui::Window> uiWindow_;
  // The on-screen keys, under the window's pages.
  GtkKeyboardDock dock_;
  GtkWidget* window_ = nullptr;
  GtkWidget* stack_ = nullptr;
  std::vector<GtkWidget*> pages_;
  GMainLoop* loop_ = nullptr;
  std::shared_ptr<GtkIdleCall> quit_;
  bool closed_ = false;
  bool following_ = false;
};

}  // namespace korvi::gtk
