// The round button that asks the owner to hide the on-screen keyboard.
// Main thread only.
#pragma once

#include "platform/ui/Button.h"

namespace korvi {

class DismissButton : public ui::Button {
 public:
  // The platform's close button type.
  static constexpr auto kCloseType = static_cast<ui::ButtonType>(7);
  static constexpr double kCornerRadius = 6;
  static constexpr double kInset = 6;

  explicit DismissButton(ui::Color textColor);

  const ui::EdgeInsets& ContentInsets() const { return insets_; }
  // Round ends: the corner radius follows the height.
  void LayoutSubviews() override;

 private:
  ui::EdgeInsets insets_{kInset, kInset, kInset, kInset};
};

}  // namespace korvi
