/*
 * Looks up a button's title and image by control state and plays a whole tap through the touch
 * calls of Control.
 */
#include "platform/ui/Button.h"

namespace korvi::ui {

std::string Button::Title(ControlState state) const {
  auto it = titles_.find(state);
  if (it == titles_.end()) it = titles_.find(ControlState::Normal);
  return it == titles_.end() ? std::string() : it->second;
}

void Button::SetImage(std::optional<Image> image, ControlState state) { images_[state] = std::move(image); }

std::optional<Image> Button::GetImage(ControlState state) const {
  auto it = images_.find(state);
  // Only a state with no entry falls back. One set to nullopt has an entry and shows no image.
  if (it == images_.end()) it = images_.find(ControlState::Normal);
  return it == images_.end() ? std::nullopt : it->second;
}

bool Button::Tap() {
  // Actions run on touch down may disable or hide the button; the touch up then returns false.
  if (!TouchDownByUser()) return false;
  return TouchUpByUser(true);
}

}  // namespace korvi::ui
