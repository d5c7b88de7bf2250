#include "app/desktop/session/SessionScreenArea.h"

#include <optional>

#include "app/frontend/keys/KeyStrokeSender.h"
#include "remotecontrol/input/InputController.h"

namespace korvi::gtk {

std::unique_ptr<GtkRemoteScreenArea> MakeSessionScreenArea(GtkMainLoopBridge& bridge, RemoteControlView& remote) {
  const auto shared = std::static_pointer_cast<RemoteControlView>(remote.shared_from_this());
  const std::weak_ptr<RemoteControlView> weak = shared;
  GtkRemoteScreenArea::Bindings bindings;
  bindings.layer = remote.SharedScreenLayer();
  bindings.gestureView = std::weak_ptr<ui::View>(shared);
  bindings.zoomView = std::weak_ptr<ui::ScrollView>(shared);
  // The layer draws host pixels into the content view, which zooming scales.
  bindings.toView = [weak](double x, double y) {
    const auto view = weak.lock();
    return view ? view->ContentView()->ConvertPointTo({x, y}, view.get()) : ui::Point{x, y};
  };
  // Modifiers latched on the on-screen keys are held around the next key
  // typed on the keyboard, as around an on-screen key, then let go.
  auto latchedFor = std::make_shared<std::optional<KeyCode>>();
  bindings.keys = [weak, latchedFor](bool release, const KeyCode& code) {
    const auto view = weak.lock();
    InputController* input = view ? view->GetInputController().get() : nullptr;
    if (!input || view->ViewOnly()) return;
    KeyStrokeSender* strokes = view->GetKeyStrokeSender().get();
    if (!release && strokes && !latchedFor->has_value() && !IsModifierKey(code)) {
      strokes->PressModifiers(false, nullptr);
      *latchedFor = code;
    }
    SendToController(*input)(release, code);
    if (release && strokes && *latchedFor == code) {
      strokes->PressModifiers(true, nullptr);
      strokes->ResetSources();
      latchedFor->reset();
    }
  };
  // The mouse goes to the host as a mouse: moves, buttons and the wheel.
  bindings.hover = [weak](ui::Point inView) {
    const auto view = weak.lock();
    return view && view->HoverPointerTo(inView);
  };
  bindings.button = [weak](ui::Point inView, PointerButton button, bool down) {
    const auto view = weak.lock();
    return view && view->PressMouseButton(button, down, inView);
  };
  bindings.wheel = [weak](ui::Point inView, double dy) {
    const auto view = weak.lock();
    // Scrolling down turns the wheel towards the user.
    return view && view->HoverPointerTo(inView) && view->TurnWheel(-dy);
  };
  return std::make_unique<GtkRemoteScreenArea>(bridge, std::move(bindings));
}

}  // namespace korvi::gtk
