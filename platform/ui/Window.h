// The window at the root of a view tree: it holds the root view controller,
// makes it appear when shown, lays its tree out whenever the main loop turns
// idle, and turns with the interface when the system rotates it. Main thread only.
#pragma once

#include <memory>

#include "foundation/core/Event.h"
#include "platform/ui/Device.h"
#include "platform/ui/View.h"

namespace korvi::ui {

class ViewController;

class Window : public View {
 public:
  // A window over the device's screen.
  Window();
  explicit Window(Rect frame);
  ~Window() override;

  ViewController* RootViewController() const { return root_.get(); }
  // The root's view fills the window; when the window is shown the old root
  // disappears and the new one appears.
  void SetRootViewController(std::shared_ptr<ViewController> root);
  // Shows the window: its root appears.
  void MakeKeyAndVisible();
  bool Visible() const { return visible_; }

  InterfaceOrientation Orientation() const { return orientation_; }
  // The system turns the interface: the controllers hear that the rotation
  // will begin, the window takes the turned screen's size and is laid out,
  // then they hear that it ended.
  void RotateBySystem(InterfaceOrientation to);

  void LayoutSubviews() override;

 private:
  std::shared_ptr<ViewController> root_;
  bool visible_ = false;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  Subscription idle_layout_;
};

}  // namespace korvi::ui
