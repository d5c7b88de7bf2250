/*
 * Turns button, motion and wheel events into taps, pans and long presses fired on the view's
 * gesture recognizers. One button at a time drives phase_: Pressed leaves Idle, Moved or HeldStill
 * may turn the press into a drag or a long press, and Released or Cancel goes back to Idle. A
 * press that became neither ends as a tap on release. The recognizers that got a beginning are
 * kept in started_, and the changes and the end go to them alone.
 */
#include "app/desktop/presenting/PointerInput.h"

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/core/KorviError.h"

namespace korvi {

using ui::GestureState;
using ui::Point;

namespace {

int TouchesOf(MouseButton button) {
  switch (button) {
    case MouseButton::Primary: return pointer_touches::kPrimaryClickTouches;
    case MouseButton::Secondary: return pointer_touches::kSecondaryClickTouches;
    case MouseButton::Middle: return pointer_touches::kMiddleClickTouches;
  }
  return pointer_touches::kPrimaryClickTouches;
}

// A long press must ask for exactly this many touches, while a pan takes a range: one with minimum
// 1 and maximum 2 accepts both the one-finger drag and the two-finger wheel.
bool Accepts(ui::GestureRecognizer& recognizer, bool longPress, int touches) {
  if (longPress) {
    auto* press = dynamic_cast<ui::LongPressGestureRecognizer*>(&recognizer);
    return press && press->TouchesRequired() == touches;
  }
  auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
  return pan && pan->MinimumTouches() <= touches && touches <= pan->MaximumTouches();
}

// A copy of the view's recognizers: an action may add or remove some.
std::vector<std::shared_ptr<ui::GestureRecognizer>> RecognizersOf(const std::weak_ptr<ui::View>& weak) {
  const auto view = weak.lock();
  if (!view || !view->ReachableByUser()) return {};
  return view->GestureRecognizers();
}

}  // namespace

bool PointerInput::FireTap(int touches, int taps, Point at) {
  bool delivered = false;
  for (const auto& recognizer : RecognizersOf(view_)) {
    auto* tap = dynamic_cast<ui::TapGestureRecognizer*>(recognizer.get());
    // The tap count must match exactly: releasing the second press of a double click (clicks 2)
    // passes over a recognizer that wants one tap.
    if (!tap || !tap->Enabled() || tap->TouchesRequired() != touches || tap->TapsRequired() != taps) continue;
    // TapByUser stands left of the ||, so an earlier delivery does not keep later recognizers from
    // being called.
    delivered = tap->TapByUser(at, touches) || delivered;
  }
  return delivered;
}

bool PointerInput::FireContinuous(bool longPress, int touches, GestureState state, Point at) {
  std::vector<std::shared_ptr<ui::GestureRecognizer>> targets;
  if (state == GestureState::Began) {
    started_.clear();
    for (const auto& recognizer : RecognizersOf(view_)) {
      if (recognizer->Enabled() && Accepts(*recognizer, longPress, touches)) targets.push_back(recognizer);
    }
  } else {
    // A continuation reaches only the recognizers the beginning reached.
    for (const auto& weak : started_)
      if (auto recognizer = weak.lock()) targets.push_back(std::move(recognizer));
  }
  bool delivered = false;
  for (const auto& recognizer : targets) {
    // Remembered before Fire, which may throw. The loop runs over the local targets, so an action
    // that leads back here and changes started_ does not disturb it.
    if (state == GestureState::Began) started_.push_back(recognizer);
    try {
      delivered = recognizer->Fire(state, at, touches) || delivered;
    } catch (const InvalidOperationError&) {
      // This one ignored or failed the beginning: the rest is not its gesture.
    }
  }
  return delivered;
}

void PointerInput::Pressed(MouseButton button, Point at, int clicks) {
  // The first button down owns the gesture; another one pressed meanwhile is ignored, and so is
  // its release.
  if (phase_ != Phase::Idle) return;
  phase_ = Phase::Pressed;
  button_ = button;
  clicks_ = clicks < 1 ? 1 : clicks;
  pressedAt_ = at;
}

void PointerInput::Moved(Point at) {
  switch (phase_) {
    case Phase::Idle: return;
    case Phase::Pressed:
      if (button_ != MouseButton::Primary) return;
      // From the press point, a move by (3, 2) is about 3.6 points and stays a click; (3, 4) is 5
      // and starts the drag.
      if (std::hypot(at.x - pressedAt_.x, at.y - pressedAt_.y) <= pointer_touches::kClickSlop) return;
      phase_ = Phase::Dragging;
      // The pan begins where the button went down, not where the slop was passed, so the distance
      // already travelled is part of it.
      FireContinuous(false, pointer_touches::kDragTouches, GestureState::Began, pressedAt_);
      FireContinuous(false, pointer_touches::kDragTouches, GestureState::Changed, at);
      return;
    case Phase::Dragging: FireContinuous(false, pointer_touches::kDragTouches, GestureState::Changed, at); return;
    case Phase::LongPress: FireContinuous(true, pointer_touches::kDragTouches, GestureState::Changed, at); return;
  }
}

void PointerInput::HeldStill(Point at) {
  if (phase_ != Phase::Pressed || button_ != MouseButton::Primary) return;
  phase_ = Phase::LongPress;
  FireContinuous(true, pointer_touches::kDragTouches, GestureState::Began, at);
}

void PointerInput::Released(MouseButton button, Point at) {
  if (phase_ == Phase::Idle || button != button_) return;
  const Phase phase = phase_;
  // Idle before anything fires, so an action that calls back into this object finds no gesture
  // under way.
  phase_ = Phase::Idle;
  switch (phase) {
    case Phase::Idle: return;
    case Phase::Pressed: FireTap(TouchesOf(button), clicks_, at); return;
    case Phase::Dragging: FireContinuous(false, pointer_touches::kDragTouches, GestureState::Ended, at); return;
    case Phase::LongPress: FireContinuous(true, pointer_touches::kDragTouches, GestureState::Ended, at); return;
  }
}

void PointerInput::Scrolled(double dx, double dy, Point at) {
  // A wheel turn during a press is dropped: its beginning would replace started_, and a drag under
  // way would lose its recognizers.
  if (phase_ != Phase::Idle || !std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) return;
  // Scrolling down pulls the content up, as two fingers moving up do.
  const Point to{at.x - dx * pointer_touches::kWheelStepPoints, at.y - dy * pointer_touches::kWheelStepPoints};
  // With dy = 1 at (100, 100) the swipe runs to (100, 80).
  FireContinuous(false, pointer_touches::kWheelTouches, GestureState::Began, at);
  FireContinuous(false, pointer_touches::kWheelTouches, GestureState::Changed, to);
  FireContinuous(false, pointer_touches::kWheelTouches, GestureState::Ended, to);
}

void PointerInput::Cancel() {
  const Phase phase = phase_;
  phase_ = Phase::Idle;
  if (phase == Phase::Dragging) {
    // No location comes with a cancel, so the press point stands in. A press that was still only a
    // press ends without a tap.
    FireContinuous(false, pointer_touches::kDragTouches, GestureState::Cancelled, pressedAt_);
  } else if (phase == Phase::LongPress) {
    FireContinuous(true, pointer_touches::kDragTouches, GestureState::Cancelled, pressedAt_);
  }
}

}  // namespace korvi
