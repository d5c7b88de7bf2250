// A key cap of the on-screen keyboard: a button with one background colour
// per highlight state, rounded and lightly shadowed. Main thread only.
#pragma once

#include <map>

#include "platform/ui/Button.h"

namespace korvi {

class KeyButton : public ui::Button {
 public:
  static constexpr double kCornerRadius = 6;
  static constexpr double kBorderWidth = 0.5;
  static ui::Color DefaultKeyColor() { return ui::Color::Gray(0.89); }

  // The cap's shadow, as the layer draws it.
  struct Shadow {
    ui::Size offset{0, 0.8};
    double opacity = 0.5;
    double radius = 0.4;
    ui::Color color = ui::Color::Black();
  };

  explicit KeyButton(ui::ButtonType type = ui::ButtonType::Custom);

  // The normal background; the highlighted one is derived from it.
  void SetKeyColor(ui::Color normal);
  // The background for a highlight state.
  ui::Color BackgroundFor(bool highlighted) const { return backgrounds_.at(highlighted); }
  const Shadow& CapShadow() const { return shadow_; }

 private:
  void ShowHighlight(bool highlighted);

  std::map<bool, ui::Color> backgrounds_;
  Shadow shadow_;
};

}  // namespace korvi
