/*
 * Runs the state machine of a gesture and settles which of several competing recognizers wins.
 * Fire checks a new state, then delivers it, queues it in held_ or fails the recognizer, depending
 * on those it must wait for. When one of those recognizes or fails, OnRequirementDecided replays
 * or drops the queues of the recognizers waiting on it. Finished states return to Possible through
 * a task on the main loop, or at the next Fire or Fail if that comes first.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/View.h"

namespace korvi::ui {

namespace {

bool Finished(GestureState s) {
  return s == GestureState::Ended || s == GestureState::Cancelled || s == GestureState::Failed;
}

// Cancelled is left out, so a required recognizer that was cancelled no longer blocks those
// waiting for it.
bool Recognized(GestureState s) {
  return s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended;
}

const char* Name(GestureState s) {
  switch (s) {
    case GestureState::Possible: return "possible";
    case GestureState::Began: return "began";
    case GestureState::Changed: return "changed";
    case GestureState::Ended: return "ended";
    case GestureState::Cancelled: return "cancelled";
    case GestureState::Failed: return "failed";
  }
  return "?";
}

}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
  // An empty action is dropped, since calling an empty std::function throws.
  if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::AddAction(Action action) { actions_.push_back(std::move(action)); }

void GestureRecognizer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled) return;
  // While states are held, state_ is still Possible. Dropping the queue therefore leads to Failed
  // below, and the actions never hear of that gesture. Only a gesture already under way delivers
  // Cancelled, at its last location.
  held_.clear();
  if (state_ == GestureState::Began || state_ == GestureState::Changed) {
    Deliver({GestureState::Cancelled, location_, touches_});
  } else if (state_ == GestureState::Possible) {
    SetFinished(GestureState::Failed);
  }
}

bool GestureRecognizer::AcceptsTouchCount(int touches) const { return touches >= 1; }

Point GestureRecognizer::LocationInView(const View* view) const {
  if (!view_) return location_;
  return view_->ConvertPointTo(location_, view);
}

void GestureRecognizer::RequireToFail(const std::shared_ptr<GestureRecognizer>& other) {
  if (!other || other.get() == this) throw InvalidArgumentError("a recognizer cannot wait for itself");
  // Both links are weak, so neither recognizer keeps the other alive. This one must already be
  // owned by a shared_ptr, or weak_from_this gives an empty pointer and the other cannot release
  // its queue.
  must_fail_.push_back(other);
  other->waiting_on_me_.push_back(weak_from_this());
}

GestureRecognizer::Requirement GestureRecognizer::RequirementsState() const {
  bool undecided = false;
  for (const auto& weak : must_fail_) {
    auto other = weak.lock();
    // One that cannot take part in the gesture counts as failed.
    if (!other || !other->enabled_ || !other->view_) continue;
    // One recognized requirement settles the matter at once, whatever the rest are. Otherwise a
    // single Possible one means Undecided: Failed plus Possible still waits. With no requirements
    // the answer is Failed, which lets the gesture proceed.
    if (Recognized(other->state_)) return Requirement::Recognized;
    if (other->state_ == GestureState::Possible) undecided = true;
  }
  return undecided ? Requirement::Undecided : Requirement::Failed;
}

bool GestureRecognizer::Fire(GestureState state, Point location, int touches) {
  RequireMainThread("GestureRecognizer::Fire");
  ResetIfFinished();
  if (!enabled_ || !view_ || !view_->ReachableByUser()) return false;

  // While held, the further states of the gesture queue up behind the first.
  const GestureState current = held_.empty() ? state_ : held_.back().state;
  // After a held Began, state_ is still Possible, but the back of the queue is Began, so a
  // following Changed is accepted as a continuation.
  const bool starting = current == GestureState::Possible;
  bool allowed;
  if (Discrete())
    allowed = starting && state == GestureState::Ended;
  else if (starting)
    allowed = state == GestureState::Began;
  else
    allowed = state == GestureState::Changed || state == GestureState::Ended || state == GestureState::Cancelled;
  if (!allowed)
    throw InvalidOperationError(std::string("a recognizer cannot go from ") + Name(current) + " to " + Name(state));

  if (starting) {
    // Refusing the touch leaves the recognizer Possible, while a wrong touch count or a refused
    // begin fails it and so releases those waiting for it.
    if (delegate_ && !delegate_->ShouldReceiveTouch(*this, location)) return false;
    if (!AcceptsTouchCount(touches) || (delegate_ && !delegate_->ShouldBegin(*this))) {
      SetFinished(GestureState::Failed);
      return false;
    }
  }

  if (!held_.empty()) {
    // False here means queued, not refused; the state may still be delivered later.
    held_.push_back({state, location, touches});
    return false;
  }
  if (starting) {
    switch (RequirementsState()) {
      case Requirement::Recognized:
        SetFinished(GestureState::Failed);
        return false;
      case Requirement::Undecided:
        held_.push_back({state, location, touches});
        // Settling is posted rather than done now, so the required recognizers can still fire or
        // fail before it runs.
        ScheduleSettle();
        return false;
      case Requirement::Failed:
        break;
    }
  }
  Deliver({state, location, touches});
  return true;
}

bool GestureRecognizer::Fail() {
  RequireMainThread("GestureRecognizer::Fail");
  ResetIfFinished();
  // Only an undecided recognizer can fail; one in the middle of a gesture answers false and
  // carries on.
  if (state_ != GestureState::Possible) return false;
  held_.clear();
  SetFinished(GestureState::Failed);
  return true;
}

void GestureRecognizer::Deliver(const Held& h) {
  location_ = h.location;
  touches_ = h.touches;
  // Runs before state_ changes and before the actions, so a pan has its start point when they ask
  // for it.
  WillDeliver(h.state, h.location);
  const bool was_possible = state_ == GestureState::Possible;
  state_ = h.state;
  // Those waiting for this one learn that it recognized before its actions run.
  if (was_possible && Recognized(h.state)) OnRequirementDecided();
  // Iterates over a copy, so an action may add others without disturbing the loop.
  const auto actions = actions_;
  for (const auto& a : actions) a(*this);
  // Reads state_ again rather than h.state, because an action may have moved it on, for instance
  // by disabling the recognizer.
  if (Finished(state_)) ScheduleReset();
}

void GestureRecognizer::SetFinished(GestureState state) {
  state_ = state;
  if (state == GestureState::Failed) OnRequirementDecided();
  ScheduleReset();
}

void GestureRecognizer::OnRequirementDecided() {
  // Keep the waiting ones alive while they react.
  std::vector<std::shared_ptr<GestureRecognizer>> waiting;
  for (const auto& weak : waiting_on_me_)
    if (auto w = weak.lock()) waiting.push_back(std::move(w));
  for (const auto& w : waiting) {
    if (w->held_.empty()) continue;
    switch (w->RequirementsState()) {
      case Requirement::Recognized:
        w->held_.clear();
        w->SetFinished(GestureState::Failed);
        break;
      case Requirement::Failed: {
        // The queue is emptied before the replay, so an action that fires this recognizer again
        // does not find it still held. Held Began, Changed and Ended are delivered in that order.
        const auto held = std::exchange(w->held_, {});
        for (const auto& h : held) w->Deliver(h);
        break;
      }
      case Requirement::Undecided:
        break;
    }
  }
}

void GestureRecognizer::Settle() {
  if (held_.empty()) return;
  // The touches ended while the recognizers this one waits for were still
  // undecided: they did not see their gesture.
  for (const auto& weak : must_fail_)
    if (auto other = weak.lock(); other && other->state_ == GestureState::Possible) other->Fail();
}

void GestureRecognizer::ScheduleSettle() {
  if (MainLoop* loop = MainLoop::Current()) {
    // The weak pointer lets the recognizer be destroyed before the task runs.
    loop->Post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Settle();
    });
  }
}

void GestureRecognizer::ScheduleReset() {
  if (MainLoop* loop = MainLoop::Current()) {
    loop->Post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->ResetIfFinished();
    });
  }
}

void GestureRecognizer::ResetIfFinished() {
  // The reset waits while states are held, so it cannot disturb a gesture that is still queued.
  if (Finished(state_) && held_.empty()) state_ = GestureState::Possible;
}

void PanGestureRecognizer::SetTranslation(Point translation) {
  const Point now = LocationInView(GetView());
  // Moves the start so that location minus start equals the given translation. At (50, 30), a
  // translation of (10, 0) puts the start at (40, 30).
  start_ = {now.x - translation.x, now.y - translation.y};
}

void PanGestureRecognizer::WillDeliver(GestureState state, Point location) {
  if (state == GestureState::Began) start_ = location;
}

}  // namespace korvi::ui
