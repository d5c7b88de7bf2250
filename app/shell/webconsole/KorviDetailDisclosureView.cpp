/*
 * Lays the image button and the chevron side by side at fixed sizes and passes a tap on the button
 * on as Tapped, so the owner need not know the button.
 */
#include "app/shell/webconsole/KorviDetailDisclosureView.h"

#include <fmt/format.h>

#include "app/shell/webconsole/WebConsoleTexts.h"
#include "platform/ui/Bundle.h"

namespace korvi {

KorviDetailDisclosureView::KorviDetailDisclosureView()
    : button_(std::make_shared<ui::Button>(ui::ButtonType::Custom)), chevron_(std::make_shared<ui::ImageView>()) {
  button_->SetImage(ui::Bundle::Main().ImageNamed(webconsole_text::kDetailImageName));
  button_->SetFrame({0, 0, kButtonSide, kButtonSide});
  button_->AddAction(ui::ControlEvent::TouchUpInside, [this](ui::Control&) { Tapped.Raise(this); });
  chevron_->SetImage(ui::Bundle::Main().ImageNamed(webconsole_text::kChevronImageName));
  // The chevron starts at 40 + 4 = 44 and sits (40 - 18) / 2 = 11 down, which makes the whole view
  // 54 by 40.
  const double chevronX = kButtonSide + kChevronGap;
  chevron_->SetFrame({chevronX, (kButtonSide - kChevronSize.height) / 2, kChevronSize.width, kChevronSize.height});
  SetFrame({0, 0, chevronX + kChevronSize.width, kButtonSide});
  AddSubview(button_);
  AddSubview(chevron_);
}

void KorviDetailDisclosureView::SetCaption(const std::string& name) {
  // The format is checked only at run time, so one that does not fit a single text argument throws
  // here.
  caption_ = fmt::format(fmt::runtime(webconsole_text::kDisclosureCaptionFormat), name);
}

}  // namespace korvi
