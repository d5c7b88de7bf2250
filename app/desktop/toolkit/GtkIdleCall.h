// One function that any thread can ask GTK's main loop to call soon: asks
// made before the call runs are folded into one call. An ask still queued
// when the object goes away finds it gone and does nothing.
//
// Construct and destroy on the main thread; Schedule from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace korvi::gtk {

class GtkIdleCall {
 public:
  // `priority` is a GLib source priority (G_PRIORITY_DEFAULT is 0; lower
  // numbers run first).
  explicit GtkIdleCall(std::function<void()> call, int priority = 0);
  ~GtkIdleCall();
  GtkIdleCall(const GtkIdleCall&) = delete;
  GtkIdleCall& operator=(const GtkIdleCall&) = delete;

  void Schedule();
  // Any thread: no call runs from now on, even one already asked for.
  void Cancel() { state_->alive = false; }

 private:
  struct State {
    std::atomic<bool> scheduled{false};
    std::atomic<bool> alive{true};
    std::function<void()> call;
    int priority = 0;
  };
  static void Schedule(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace korvi::gtk
