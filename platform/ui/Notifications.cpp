/*
 * Keeps one event per notification name, created on first use, whether that use is observing or
 * posting. Both paths go through EventFor, whose lock covers only the map lookup, so handlers run
 * after it is released.
 */
#include "platform/ui/Notifications.h"

namespace korvi::ui {

NotificationCenter& NotificationCenter::Default() {
  static NotificationCenter center;
  return center;
}

Event<Notification>& NotificationCenter::EventFor(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto& slot = events_[name];
  // Nothing removes entries from the map, so the returned reference outlives the lock and stays
  // valid as long as the centre.
  if (!slot) slot = std::make_unique<Event<Notification>>();
  return *slot;
}

Subscription NotificationCenter::AddObserver(const std::string& name,
                                             std::function<void(const Notification&)> handler) {
  return EventFor(name).Subscribe(std::move(handler));
}

void NotificationCenter::Post(const Notification& notification) { EventFor(notification.name).Raise(notification); }

void PostKeyboardWillShow(Rect end_frame) {
  NotificationCenter::Default().Post(
      Notification{notification::kKeyboardWillShow, nullptr, {{notification::kKeyboardFrameEndKey, end_frame}}});
}

void PostKeyboardWillHide(Rect end_frame) {
  NotificationCenter::Default().Post(
      Notification{notification::kKeyboardWillHide, nullptr, {{notification::kKeyboardFrameEndKey, end_frame}}});
}

}  // namespace korvi::ui
