// A row's accessory in the web-console list: a 40-point image button that
// raises Tapped, and a chevron beside it. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "foundation/core/Event.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace korvi {

class KorviDetailDisclosureView final : public ui::View {
 public:
  // The button is 30 points with an inset of 10; the chevron 10 by 18, 4 points to its right.
  static constexpr double kButtonSide = 30 + 10;
  static constexpr ui::Size kChevronSize{10, 18};
  static constexpr double kChevronGap = 4;

  KorviDetailDisclosureView();

  // Raised with this view when the button is tapped.
  Event<KorviDetailDisclosureView*> Tapped;

  ui::Button& DetailButton() { return *button_; }
  ui::ImageView& Chevron() { return *chevron_; }
  // The button's accessibility caption, from a resource format and name.
  void SetCaption(const std::string& name);
  const std::string& Caption() const { return caption_; }

 private:
  std::shared_ptr<ui::Button> button_;
  std::shared_ptr<ui::ImageView> chevron_;
  std::string caption_;
};

}  // namespace korvi
