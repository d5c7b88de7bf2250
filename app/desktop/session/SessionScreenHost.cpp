/*
 * Keeps a GTK box filled with the page of the topmost usable remote-control screen on a navigation
 * stack. One shared state compares the stack with the page it holds, once when the box is made and
 * again after each UI loop run, and swaps the page when the screen differs. The box owns that
 * state through its object data; the loop's handler holds it weakly and does nothing once the box
 * has let go.
 */
#include "app/desktop/session/SessionScreenHost.h"

#include <memory>

namespace korvi::gtk {

namespace {

struct HostState {
  SessionScreenParts parts;
  ui::NavigationController* stack = nullptr;
  GtkWidget* box = nullptr;
  std::unique_ptr<SessionScreenView> view;

  void Follow() {
    std::shared_ptr<RemoteControlScreen> screen;
    if (ShowsSessionScreen(stack)) {
      const auto& screens = stack->Stack();
      for (auto it = screens.rbegin(); it != screens.rend() && !screen; ++it) {
        auto candidate = std::dynamic_pointer_cast<RemoteControlScreen>(*it);
        if (candidate && candidate->IsViewLoaded() && candidate->RCView()) screen = std::move(candidate);
      }
    }
    // The old page leaves before a new one is made, so the box holds at most one. It is taken out
    // of the box first, while its view can still name the widget.
    if (view && view->Screen() != screen.get()) {
      gtk_box_remove(GTK_BOX(box), view->Widget());
      view.reset();
    }
    if (screen && !view) {
      view = std::make_unique<SessionScreenView>(parts, screen);
      gtk_box_append(GTK_BOX(box), view->Widget());
    }
    if (view) view->Sync();
  }
};

}  // namespace

bool ShowsSessionScreen(const ui::NavigationController* stack) { return stack && stack->Stack().size() > 1; }

GtkWidget* MakeSessionScreenHost(const SessionScreenParts& parts, ui::NavigationController* stack) {
  auto state = std::make_shared<HostState>();
  state->parts = parts;
  state->stack = stack;
  state->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_vexpand(state->box, TRUE);
  gtk_widget_set_hexpand(state->box, TRUE);
  state->Follow();
  parts.bridge->AddAfterRunHandler([weak = std::weak_ptr<HostState>(state)] {
    if (auto alive = weak.lock()) alive->Follow();
  });
  g_object_set_data_full(G_OBJECT(state->box), "korvi-session-screen-host", new std::shared_ptr<HostState>(state),
                         +[](gpointer data) {
                           auto* held = static_cast<std::shared_ptr<HostState>*>(data);
                           // The page goes before its place: the box is being finalized.
                           (*held)->view.reset();
                           delete held;
                         });
  return state->box;
}

}  // namespace korvi::gtk
