// The base of views the user works (buttons, switches, sliders, fields):
// enabled, selected and highlighted states, and actions per control event.
//
// Setting a control's value from code raises no event. Only the ...ByUser
// calls, which a front end or a test makes in the user's place, send the
// control's actions, and only while the control is enabled and reachable (it
// and its superviews shown and taking interaction). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/View.h"

namespace korvi::ui {

// Control events; a bit set selects several.
enum class ControlEvent : uint32_t {
  TouchDown = 1u << 0,
  TouchDragInside = 1u << 2,
  TouchDragOutside = 1u << 3,
  TouchUpInside = 1u << 6,
  TouchUpOutside = 1u << 7,
  TouchCancel = 1u << 8,
  ValueChanged = 1u << 12,
  EditingDidBegin = 1u << 16,
  EditingChanged = 1u << 17,
  EditingDidEnd = 1u << 18,
  EditingDidEndOnExit = 1u << 19,
};
constexpr ControlEvent operator|(ControlEvent a, ControlEvent b) {
  return static_cast<ControlEvent>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool HasEvent(ControlEvent set, ControlEvent e) {
  return (static_cast<uint32_t>(set) & static_cast<uint32_t>(e)) != 0;
}

// Control states; titles and images are kept per state.
enum class ControlState : uint32_t { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

class Control : public View {
 public:
  using Action = std::function<void(Control&)>;
  using View::View;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Selected() const { return selected_; }
  void SetSelected(bool selected) { selected_ = selected; }
  bool Highlighted() const { return highlighted_; }
  // The state the control shows: disabled, else selected, else highlighted, else normal.
  ControlState State() const;

  // Actions run in the order added, for every event in events.
  void AddAction(ControlEvent events, Action action);
  void RemoveAllActions();

  // The user's finger: down on the control, up inside or outside it, or the
  // touch cancelled. Each answers whether the control took the touch.
  bool TouchDownByUser();
  bool TouchUpByUser(bool inside);
  bool CancelTouchByUser();

  // True when the user can work the control now.
  bool AcceptsUser() const { return enabled_ && ReachableByUser(); }

 protected:
  // Runs the actions registered for event.
  void SendActions(ControlEvent event);

 private:
  struct Entry {
    ControlEvent events;
    Action action;
  };
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool touching_ = false;
  std::vector<Entry> actions_;
};

}  // namespace korvi::ui
