// Tap, pan and long-press recognizers: state, touch count, location and the
// require-to-fail rule, driven by explicit calls in the user's place.
//
// A test or front end fires a recognizer (Fire, or TapByUser for taps) with a
// state and a location in the recognizer's view; the recognizer checks its
// delegate, its touch count and the recognizers it must wait for, then sets
// its state and calls its actions at once. A recognizer that must wait for
// another one to fail holds what it was fired with: the other one's Fail()
// delivers it, the other one recognizing drops it, and when the main loop next
// runs while the other one is still undecided, the touches are taken to have
// ended without it, so it fails and the held gesture is delivered. A finished
// recognizer (ended, cancelled, failed) is ready again on the next loop turn.
// Main thread only.
#pragma once

#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace korvi::ui {

class View;
class GestureRecognizer;

enum class GestureState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

class IGestureRecognizerDelegate {
 public:
  virtual ~IGestureRecognizerDelegate() = default;
  // Asked when a gesture starts, with the location in the recognizer's view;
  // false makes the recognizer ignore the touches.
  virtual bool ShouldReceiveTouch(GestureRecognizer&, Point) { return true; }
  // False makes the recognizer fail instead of beginning.
  virtual bool ShouldBegin(GestureRecognizer&) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer&)>;
  explicit GestureRecognizer(Action action = nullptr);
  virtual ~GestureRecognizer() = default;
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  void AddAction(Action action);
  GestureState State() const { return state_; }
  bool Enabled() const { return enabled_; }
  // Disabling a recognizer in the middle of a gesture cancels it.
  void SetEnabled(bool enabled);
  View* GetView() const { return view_; }
  IGestureRecognizerDelegate* Delegate() const { return delegate_; }
  // Not owned: whoever sets it clears it before it goes away.
  void SetDelegate(IGestureRecognizerDelegate* delegate) { delegate_ = delegate; }

  int NumberOfTouches() const { return touches_; }
  // The last location, in view's coordinates (null: the window's).
  Point LocationInView(const View* view) const;

  // This recognizer waits for other to fail before it recognizes.
  void RequireToFail(const std::shared_ptr<GestureRecognizer>& other);

  // The user's touches reach the recognizer in state (Began, Changed, Ended
  // or Cancelled for a continuous gesture; Ended for a discrete one) at
  // location in the recognizer's view with touches fingers. True when the
  // gesture was delivered to the actions; false when it was ignored, failed
  // or is held waiting for another recognizer. A state that cannot follow the
  // current one throws InvalidOperationError.
  bool Fire(GestureState state, Point location, int touches = 1);
  // The touches are not this recognizer's gesture: a recognizer still
  // possible fails, and those waiting for it may recognize.
  bool Fail();

 protected:
  // Discrete recognizers (taps) go straight from possible to ended.
  virtual bool Discrete() const { return false; }
  virtual bool AcceptsTouchCount(int touches) const;
  // Called before the actions with the state being delivered.
  virtual void WillDeliver(GestureState, Point) {}

 private:
  friend class View;
  struct Held {
    GestureState state;
    Point location;
    int touches;
  };
  enum class Requirement { Failed, Recognized, Undecided };

  Requirement RequirementsState() const;
  void Deliver(const Held& h);
  void SetFinished(GestureState state);
  void ResetIfFinished();
  void OnRequirementDecided();
  void ScheduleSettle();
  void ScheduleReset();
  void Settle();

  std::vector<Action> actions_;
  GestureState state_ = GestureState::Possible;
  bool enabled_ = true;
  View* view_ = nullptr;
  IGestureRecognizerDelegate* delegate_ = nullptr;
  Point location_;
  int touches_ = 0;
  std::vector<std::weak_ptr<GestureRecognizer>> must_fail_;
  std::vector<std::weak_ptr<GestureRecognizer>> waiting_on_me_;
  std::vector<Held> held_;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  int TapsRequired() const { return taps_; }
  void SetTapsRequired(int taps) { taps_ = taps; }
  int TouchesRequired() const { return touches_required_; }
  void SetTouchesRequired(int touches) { touches_required_ = touches; }
  // The user taps at location with touches fingers.
  bool TapByUser(Point location, int touches = 1) { return Fire(GestureState::Ended, location, touches); }

 protected:
  bool Discrete() const override { return true; }
  bool AcceptsTouchCount(int touches) const override { return touches == touches_required_; }

 private:
  int taps_ = 1;
  int touches_required_ = 1;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  int MinimumTouches() const { return min_touches_; }
  void SetMinimumTouches(int touches) { min_touches_ = touches; }
  int MaximumTouches() const { return max_touches_; }
  void SetMaximumTouches(int touches) { max_touches_ = touches; }
  // The movement since the gesture began (or since SetTranslation), in the
  // recognizer's view.
  Point Translation() const { return {LocationInView(GetView()).x - start_.x, LocationInView(GetView()).y - start_.y}; }
  void SetTranslation(Point translation);

 protected:
  bool AcceptsTouchCount(int touches) const override { return touches >= min_touches_ && touches <= max_touches_; }
  void WillDeliver(GestureState state, Point location) override;

 private:
  int min_touches_ = 1;
  int max_touches_ = INT_MAX;
  Point start_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  // The platform's default hold time, in seconds.
  static constexpr double kDefaultMinimumPressDuration = 0.5;
  using GestureRecognizer::GestureRecognizer;
  double MinimumPressDuration() const { return duration_; }
  void SetMinimumPressDuration(double seconds) { duration_ = seconds; }
  int TouchesRequired() const { return touches_required_; }
  void SetTouchesRequired(int touches) { touches_required_ = touches; }

 protected:
  bool AcceptsTouchCount(int touches) const override { return touches == touches_required_; }

 private:
  double duration_ = kDefaultMinimumPressDuration;
  int touches_required_ = 1;
};

}  // namespace korvi::ui
