// A button that latches: each completed touch turns it on or off, and its
// background (and, when it has images, its image) shows which. Modifier keys
// of the keyboards and the pointer pop-up are toggle buttons. Main thread only.
#pragma once

#include <optional>

#include "foundation/core/Event.h"
#include "platform/ui/Button.h"

namespace korvi {

class ToggleButton : public ui::Button {
 public:
  // The state whose image is the button's on image.
  static constexpr auto kOnImageState = static_cast<ui::ControlState>(0xFF0000);
  static constexpr double kCornerRadius = 8;
  static ui::Color DefaultOnColor() { return {1.0, 0.729, 0.0, 1}; }
  // The platform's light grey, shown while a finger is down on the button.
  static ui::Color DefaultPressedColor() { return ui::Color::Gray(0.667); }

  explicit ToggleButton(ui::ButtonType type = ui::ButtonType::Custom);

  bool IsOn() const { return on_; }
  // Stores the value and shows it; raises Toggled.
  void SetIsOn(bool on);

  // The off colour (the button's own background colour); setting it repaints
  // the layer while the button is off.
  ui::Color BackgroundColor() const { return offColor_; }
  void SetBackgroundColor(ui::Color color);
  // The on colour; setting it repaints the layer while the button is on.
  ui::Color OnBackgroundColor() const { return onColor_; }
  void SetOnBackgroundColor(ui::Color color);
  ui::Color PressedBackgroundColor() const { return pressedColor_; }
  void SetPressedBackgroundColor(ui::Color color) { pressedColor_ = color; }
  // What the layer shows now: the off, on or pressed colour.
  ui::Color LayerColor() const { return ui::View::BackgroundColor(); }

  // An image for the normal state becomes the off image, one for
  // kOnImageState the on image; any image puts images in use.
  void SetImage(std::optional<ui::Image> image, ui::ControlState state = ui::ControlState::Normal);
  bool ImagesInUse() const { return imagesInUse_; }

  Event<NoArgs> Toggled;

 private:
  void Apply(bool on);

  bool on_ = false;
  ui::Color offColor_ = ui::Color::Black();
  ui::Color onColor_ = DefaultOnColor();
  ui::Color pressedColor_ = DefaultPressedColor();
  std::optional<ui::Image> normalImage_;
  std::optional<ui::Image> onImage_;
  bool imagesInUse_ = false;
};

}  // namespace korvi
