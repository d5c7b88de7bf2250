// A desktop pointer made into the touches the remote view's recognizers
// understand, so every pointer mode keeps the meaning it has under a finger:
// the mouse acts through the same recognizers a touch reaches, never around
// them. Which button and motion stands for which touch is fixed in one table
// below, read by the toolkit glue and the tests alike.
//
// The toolkit calls in with locations already in the view's coordinates.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace korvi {

enum class MouseButton { Primary, Secondary, Middle };

namespace pointer_touches {
// A primary press that moves no further than this (view points) is a tap.
constexpr double kClickSlop = 4;
// A click is a tap with this many fingers.
constexpr int kPrimaryClickTouches = 1;
constexpr int kSecondaryClickTouches = 2;
constexpr int kMiddleClickTouches = 3;
// A primary drag is a pan with this many fingers; so is a press held still
// past the long-press time and then moved (the long press's own changes).
constexpr int kDragTouches = 1;
// One wheel step is a two-finger swipe of this many view points.
constexpr int kWheelTouches = 2;
constexpr double kWheelStepPoints = 20;
}  // namespace pointer_touches

class PointerInput {
 public:
  // `view` holds the recognizers; once it is gone, input does nothing.
  explicit PointerInput(std::weak_ptr<ui::View> view) : view_(std::move(view)) {}

  // A button goes down; `clicks` is the toolkit's click count (2 for the
  // second press of a double click).
  void Pressed(MouseButton button, ui::Point at, int clicks);
  void Moved(ui::Point at);
  void Released(MouseButton button, ui::Point at);
  // The primary button was held still for the toolkit's long-press time.
  void HeldStill(ui::Point at);
  // Wheel steps (positive: down or right), at the pointer.
  void Scrolled(double dx, double dy, ui::Point at);
  // The toolkit took the pointer away (a grab, the window losing focus): a
  // gesture under way is cancelled.
  void Cancel();

 private:
  enum class Phase { Idle, Pressed, Dragging, LongPress };
  // Fires every enabled recognizer of the view that takes `touches` fingers
  // (and `taps` taps for a tap); true when one delivered.
  bool FireTap(int touches, int taps, ui::Point at);
  bool FireContinuous(bool longPress, int touches, ui::GestureState state, ui::Point at);

  std::weak_ptr<ui::View> view_;
  Phase phase_ = Phase::Idle;
  MouseButton button_ = MouseButton::Primary;
  int clicks_ = 1;
  ui::Point pressedAt_;
  // The recognizers the current continuous gesture began on.
  std::vector<std::weak_ptr<ui::GestureRecognizer>> started_;
};

}  // namespace korvi
