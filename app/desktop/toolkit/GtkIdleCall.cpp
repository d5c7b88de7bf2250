#include "app/desktop/toolkit/GtkIdleCall.h"

#include <glib.h>

#include <exception>

#include "foundation/logging/Logger.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace korvi::gtk {

namespace {

// The holder goes from the asking thread to the main loop through GLib's
// queue, whose locks the race detector cannot see: these tell it that the
// queue orders the holder's making before its use.
void HandOver([[maybe_unused]] void* holder) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(holder);
#endif
}

void TakeOver([[maybe_unused]] void* holder) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(holder);
#endif
}

const Logger& IdleLog() {
  static const Logger log("Korvi.Desktop");
  return log;
}

}  // namespace

GtkIdleCall::GtkIdleCall(std::function<void()> call, int priority) : state_(std::make_shared<State>()) {
  state_->call = std::move(call);
  state_->priority = priority;
}

GtkIdleCall::~GtkIdleCall() { state_->alive = false; }

void GtkIdleCall::Schedule() { Schedule(state_); }

void GtkIdleCall::Schedule(const std::shared_ptr<State>& state) {
  if (state->scheduled.exchange(true)) return;
  auto* holder = new std::shared_ptr<State>(state);
  HandOver(holder);
  g_idle_add_full(
      state->priority,
      [](gpointer data) -> gboolean {
        TakeOver(data);
        auto& held = *static_cast<std::shared_ptr<State>*>(data);
        held->scheduled = false;
        if (!held->alive) return G_SOURCE_REMOVE;
        // No exception may cross GTK's C frames: a failed call is logged and
        // the loop goes on.
        try {
          held->call();
        } catch (const std::exception& e) {
          IdleLog().Error("UI work failed: {0}", e.what());
        }
        return G_SOURCE_REMOVE;
      },
      holder, [](gpointer data) {
        TakeOver(data);
        delete static_cast<std::shared_ptr<State>*>(data);
      });
}

}  // namespace korvi::gtk
