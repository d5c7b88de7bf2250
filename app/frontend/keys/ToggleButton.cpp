#include "app/frontend/keys/ToggleButton.h"

namespace korvi {

ToggleButton::ToggleButton(ui::ButtonType type) : ui::Button(type) {
  normalImage_ = GetImage(ui::ControlState::Normal);
  imagesInUse_ = normalImage_.has_value();
  Layer().corner_radius = kCornerRadius;
  ui::View::SetBackgroundColor(offColor_);
  // Registered first, so the latch has changed before any owner's action runs.
  AddAction(ui::ControlEvent::TouchDown, [this](ui::Control&) { ui::View::SetBackgroundColor(pressedColor_); });
  AddAction(ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside,
            [this](ui::Control&) { SetIsOn(!on_); });
  // A cancelled touch leaves the latch as it was but takes the pressed colour away.
  AddAction(ui::ControlEvent::TouchCancel, [this](ui::Control&) { Apply(on_); });
}

void ToggleButton::SetIsOn(bool on) { Apply(on); }

void ToggleButton::Apply(bool on) {
  on_ = on;
  // A latched key is a selected control: what shows controls by their
  // state (a desktop's toggle buttons, assistive technology) sees it on.
  SetSelected(on);
  if (imagesInUse_) {
    const auto& image = (on && onImage_) ? onImage_ : normalImage_;
    ui::Button::SetImage(image, ui::ControlState::Normal);
  }
  ui::View::SetBackgroundColor(on ? onColor_ : offColor_);
  Toggled.Raise({});
}

void ToggleButton::SetBackgroundColor(ui::Color color) {
  offColor_ = color;
  if (!on_) ui::View::SetBackgroundColor(color);
}

void ToggleButton::SetOnBackgroundColor(ui::Color color) {
  onColor_ = color;
  if (on_) ui::View::SetBackgroundColor(color);
}

void ToggleButton::SetImage(std::optional<ui::Image> image, ui::ControlState state) {
  ui::Button::SetImage(image, state);
  if (state == ui::ControlState::Normal)
    normalImage_ = image;
  else if (state == kOnImageState)
    onImage_ = image;
  imagesInUse_ = true;
}

}  // namespace korvi
