#include "app/frontend/remoteview/TouchIndicatorView.h"

#include "platform/ui/MainLoop.h"

namespace korvi {

TouchIndicatorView::TouchIndicatorView() : ui::View(ui::Rect{0, 0, kSize, kSize}) {
  SetAlpha(0);
  SetUserInteractionEnabled(false);
  Layer().corner_radius = kSize / 2;
  Layer().border_width = kLineWidth;
  SetBackgroundColor(ui::Color::Rgb255(255, 59, 48, 0.6));
}

void TouchIndicatorView::Flash(ui::Point center) {
  SetCenter(center);
  if (ui::View* super = Superview()) super->BringSubviewToFront(*this);
  SetAlpha(1);
  ++flashes_;
  const unsigned generation = ++fadeGeneration_;
  if (ui::MainLoop* loop = ui::MainLoop::Current()) {
    loop->Post([weak = weak_from_this(), generation] {
      auto self = std::static_pointer_cast<TouchIndicatorView>(weak.lock());
      if (self && self->fadeGeneration_ == generation) self->SetAlpha(0);
    });
  } else {
    SetAlpha(0);
  }
}

}  // namespace korvi
