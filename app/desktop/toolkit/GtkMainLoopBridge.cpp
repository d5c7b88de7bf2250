#include "app/desktop/toolkit/GtkMainLoopBridge.h"

namespace korvi::gtk {

GtkMainLoopBridge::GtkMainLoopBridge(ui::MainLoop& loop)
    : loop_(loop), idle_(std::make_shared<GtkIdleCall>([this] { RunNow(); })) {
  loop_.SetWakeHandler([idle = idle_] { idle->Schedule(); });
  // Work posted before the bridge existed runs on GTK's first turn.
  idle_->Schedule();
}

GtkMainLoopBridge::~GtkMainLoopBridge() {
  loop_.SetWakeHandler({});
  idle_->Cancel();
}

void GtkMainLoopBridge::AddAfterRunHandler(std::function<void()> handler) { afterRun_.push_back(std::move(handler)); }

void GtkMainLoopBridge::RunNow() {
  // A run asked for from inside a run (an after-run handler that calls
  // RunNow) comes after it instead of inside it.
  if (running_) {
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

}  // namespace korvi::gtk
