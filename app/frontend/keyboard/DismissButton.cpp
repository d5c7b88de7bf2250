/*
 * A close button whose corner radius starts fixed and becomes half its height at each layout.
 */
#include "app/frontend/keyboard/DismissButton.h"

namespace korvi {

DismissButton::DismissButton(ui::Color textColor) : ui::Button(kCloseType) {
  SetTitleColor(textColor);
  Layer().corner_radius = kCornerRadius;
}

void DismissButton::LayoutSubviews() {
  ui::Button::LayoutSubviews();
  Layer().corner_radius = Bounds().Height() / 2;
}

}  // namespace korvi
