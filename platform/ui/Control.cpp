/*
 * Tracks one touch on a control and runs the actions registered for each event. A touch down sets
 * touching_, and up or cancel is ignored unless it is set. The flags change before SendActions, so
 * actions read the new state.
 */
#include "platform/ui/Control.h"

#include "platform/ui/MainLoop.h"

namespace korvi::ui {

ControlState Control::State() const {
  if (!enabled_) return ControlState::Disabled;
  if (selected_) return ControlState::Selected;
  if (highlighted_) return ControlState::Highlighted;
  return ControlState::Normal;
}

void Control::AddAction(ControlEvent events, Action action) { actions_.push_back({events, std::move(action)}); }

void Control::RemoveAllActions() { actions_.clear(); }

void Control::SendActions(ControlEvent event) {
  RequireMainThread("Control::SendActions");
  // An action may add or remove actions; run the ones present at the start.
  const auto entries = actions_;
  // One entry can cover several events: TouchUpInside | TouchCancel is 64 | 256 = 320, and it
  // matches TouchUpInside because 320 & 64 is not zero.
  for (const auto& e : entries)
    if (HasEvent(e.events, event)) e.action(*this);
}

bool Control::TouchDownByUser() {
  if (!AcceptsUser()) return false;
  touching_ = true;
  highlighted_ = true;
  SendActions(ControlEvent::TouchDown);
  return true;
}

bool Control::TouchUpByUser(bool inside) {
  if (!touching_) return false;
  // Cleared before the AcceptsUser check, so a control disabled during the touch does not stay
  // highlighted.
  touching_ = false;
  highlighted_ = false;
  if (!AcceptsUser()) return false;
  SendActions(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
  return true;
}

bool Control::CancelTouchByUser() {
  if (!touching_) return false;
  touching_ = false;
  highlighted_ = false;
  SendActions(ControlEvent::TouchCancel);
  return true;
}

}  // namespace korvi::ui
