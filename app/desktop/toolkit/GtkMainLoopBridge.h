// Runs the UI layer's main loop inside GTK's: work posted to the UI loop from
// any thread wakes GTK, which then runs the UI loop until idle on its own
// (main) thread, followed by the handlers that mirror the UI into widgets.
// GTK's loop is the program's main loop; the UI loop is turned by it, and
// nothing turns GTK's loop from inside: questions to the user are dialogs
// that answer through callbacks.
//
// Construct and destroy on the main thread with the UI loop installed.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/desktop/toolkit/GtkIdleCall.h"
#include "platform/ui/MainLoop.h"

namespace korvi::gtk {

class GtkMainLoopBridge {
 public:
  explicit GtkMainLoopBridge(ui::MainLoop& loop);
  ~GtkMainLoopBridge();
  GtkMainLoopBridge(const GtkMainLoopBridge&) = delete;
  GtkMainLoopBridge& operator=(const GtkMainLoopBridge&) = delete;

  // Any thread: asks GTK's loop to run the UI loop soon (once, however often
  // asked before it runs). Widgets call it after handing the user's action to
  // the UI layer, so the layer's layout and follow-up work run at once.
  void Wake() { idle_->Schedule(); }
  // Main thread: called after every run of the UI loop.
  void AddAfterRunHandler(std::function<void()> handler);
  // Main thread: runs the UI loop until idle and the after-run handlers now.
  void RunNow();

 private:
  ui::MainLoop& loop_;
  // Shared with the UI loop's wake handler, which another thread may be
  // running while the bridge goes away.
  std::shared_ptr<GtkIdleCall> idle_;
  std::vector<std::function<void()>> afterRun_;
  bool running_ = false;
};

}  // namespace korvi::gtk
