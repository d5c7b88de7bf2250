#include "app/desktop/toolkit/GtkMainLoopBridge.h"

#include <glib.h>

#include <algorithm>

namespace korvi::gtk {

GtkMainLoopBridge::GtkMainLoopBridge(ui::MainLoop& loop)
    : loop_(loop), idle_(std::make_shared<GtkIdleCall>([this] { RunNow(); })) {
  loop_.SetWakeHandler([idle = idle_] { idle->Schedule(); });
  // A question that waits for its answer inside the UI loop (the app's
  // modal asks) turns GTK's loop meanwhile, so its dialog is shown and answered.
  loop_.SetNestedTurn([this](std::chrono::milliseconds limit) { NestedTurn(limit); });
  // Work posted before the bridge existed runs on GTK's first turn.
  idle_->Schedule();
}

GtkMainLoopBridge::~GtkMainLoopBridge() {
  loop_.SetNestedTurn({});
  loop_.SetWakeHandler({});
  idle_->Cancel();
}

void GtkMainLoopBridge::AddAfterRunHandler(std::function<void()> handler) { afterRun_.push_back(std::move(handler)); }

void GtkMainLoopBridge::RunNow() {
  // Work that spins a nested GTK loop (a modal dialog) must not re-enter the
  // UI loop; the outer run picks up what arrived meanwhile.
  if (running_) {
    // Inside a nested turn the waiting run takes the UI loop's work itself.
    if (nested_ > 0) return;
    idle_->Schedule();
    return;
  }
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(running_);
  loop_.RunUntilIdle();
  for (const auto& handler : afterRun_) handler();
}

void GtkMainLoopBridge::NestedTurn(std::chrono::milliseconds limit) {
  ++nested_;
  // What the waiting run changed (the question it put up) reaches the widgets.
  for (const auto& handler : afterRun_) handler();
  // Wakes the blocking turn in time for the waiting run's deadline.
  const guint tick = g_timeout_add(guint(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 1, kNestedSlice.count())),
                                   [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
  g_main_context_iteration(nullptr, TRUE);
  // The tick may have fired (then it is gone) or not; removing by id is safe
  // only while it is still there.
  if (GSource* source = g_main_context_find_source_by_id(nullptr, tick)) g_source_destroy(source);
  --nested_;
}

}  // namespace korvi::gtk
