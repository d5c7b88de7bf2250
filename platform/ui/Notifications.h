// Named notifications with a user-information dictionary, delivered through
// one default centre to the observers of that name, synchronously, on the
// posting thread (as the platform does; UI observers are posted to on the main
// thread). Observing is safe from any thread.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/core/Event.h"
#include "platform/ui/Geometry.h"

namespace korvi::ui {

// The notifications the layer itself posts, and the keys of their information.
namespace notification {
inline constexpr const char* kKeyboardWillShow = "KeyboardWillShow";
inline constexpr const char* kKeyboardDidShow = "KeyboardDidShow";
inline constexpr const char* kKeyboardWillHide = "KeyboardWillHide";
inline constexpr const char* kKeyboardDidHide = "KeyboardDidHide";
// The keyboard's frame at the end of its movement, in window coordinates (a Rect).
inline constexpr const char* kKeyboardFrameEndKey = "KeyboardFrameEnd";
inline constexpr const char* kDidEnterBackground = "ApplicationDidEnterBackground";
inline constexpr const char* kWillEnterForeground = "ApplicationWillEnterForeground";
inline constexpr const char* kDidBecomeActive = "ApplicationDidBecomeActive";
inline constexpr const char* kWillResignActive = "ApplicationWillResignActive";
inline constexpr const char* kDeviceOrientationDidChange = "DeviceOrientationDidChange";
// The interface turned to another orientation (the window was rotated).
inline constexpr const char* kStatusBarOrientationDidChange = "StatusBarOrientationDidChange";
}  // namespace notification

struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender, when it matters
  std::map<std::string, std::any> user_info;

  // The value under key when it is a T.
  template <class T>
  std::optional<T> Info(const std::string& key) const {
    auto it = user_info.find(key);
    if (it == user_info.end()) return std::nullopt;
    if (const T* v = std::any_cast<T>(&it->second)) return *v;
    return std::nullopt;
  }
};

class NotificationCenter {
 public:
  static NotificationCenter& Default();

  // Calls handler for every notification of name until the subscription ends.
  [[nodiscard]] Subscription AddObserver(const std::string& name, std::function<void(const Notification&)> handler);
  void Post(const Notification& notification);
  void Post(const std::string& name) { Post(Notification{name, nullptr, {}}); }

 private:
  Event<Notification>& EventFor(const std::string& name);
  std::mutex mutex_;  // guards events_ (the events themselves are thread-safe)
  std::map<std::string, std::unique_ptr<Event<Notification>>> events_;
};

// The system keyboard moving in or out, as the platform announces it.
void PostKeyboardWillShow(Rect end_frame);
void PostKeyboardWillHide(Rect end_frame = {});

}  // namespace korvi::ui
