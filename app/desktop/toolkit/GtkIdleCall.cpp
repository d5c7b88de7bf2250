#include "app/desktop/toolkit/GtkIdleCall.h"

#include <glib.h>

#include <exception>

#include "foundation/logging/Logger.h"

namespace korvi::gtk {

namespace {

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
  g_idle_add_full(
      state->priority,
      [](gpointer data) -> gboolean {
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
      new std::shared_ptr<State>(state), [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
}

}  // namespace korvi::gtk
