/*
 * Scrolls by moving the origin of the view's bounds, which is the content offset itself, so there
 * is no second copy to keep in step. Drags, ScrollByUser and ScrollRectToVisible all end in
 * SetContentOffset, and ZoomByUser ends in SetZoomScale, so the delegate hears of changes from
 * those two places.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>

namespace korvi::ui {

ScrollView::ScrollView() : ScrollView(Rect{}) {}

ScrollView::ScrollView(Rect frame) : View(frame) {
  pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& r) { OnPan(r); });
  AddGestureRecognizer(pan_);
}

void ScrollView::SetScrollEnabled(bool enabled) {
  scroll_enabled_ = enabled;
  pan_->SetEnabled(enabled);
}

void ScrollView::SetContentOffset(Point offset, bool) {
  SetBoundsOrigin(offset);
  if (delegate_) delegate_->DidScroll(*this);
}

void ScrollView::SetZoomScale(double scale, bool) {
  // std::clamp needs its lower bound not to exceed the upper, so a maximum below the minimum is
  // raised to it: 1 and 0.5 give the range 1 to 1.
  scale = std::clamp(scale, min_zoom_, std::max(min_zoom_, max_zoom_));
  View* target = delegate_ ? delegate_->ViewForZooming(*this) : nullptr;
  if (!target) return;
  zoom_ = scale;
  target->SetScale(scale);
  // Updated before DidZoom so that the delegate already sees the new content size.
  content_size_ = target->Frame().size;
  delegate_->DidZoom(*this);
}

// Each axis is handled alone. With offset 0, height 100 and a top inset of 20, a rect from 120 to
// 150 gives 150 - 80 - 20 = 50, which shows 70 to 150.
void ScrollView::ScrollRectToVisible(Rect rect, bool animated) {
  const Rect bounds = Bounds();
  const double visible_w = bounds.Width() - content_inset_.left - content_inset_.right;
  const double visible_h = bounds.Height() - content_inset_.top - content_inset_.bottom;
  Point offset = bounds.origin;
  const double left = offset.x + content_inset_.left;
  const double top = offset.y + content_inset_.top;
  if (rect.MinX() < left)
    offset.x = rect.MinX() - content_inset_.left;
  else if (rect.MaxX() > left + visible_w)
    offset.x = rect.MaxX() - visible_w - content_inset_.left;
  if (rect.MinY() < top)
    offset.y = rect.MinY() - content_inset_.top;
  else if (rect.MaxY() > top + visible_h)
    offset.y = rect.MaxY() - visible_h - content_inset_.top;
  if (offset != bounds.origin) SetContentOffset(offset, animated);
}

bool ScrollView::ZoomByUser(double scale) {
  if (!ReachableByUser()) return false;
  View* target = delegate_ ? delegate_->ViewForZooming(*this) : nullptr;
  if (!target) return false;
  delegate_->WillBeginZooming(*this, target);
  zooming_ = true;
  SetZoomScale(scale);
  zooming_ = false;
  // Reports the scale after clamping, not the one asked for, and comes once Zooming() is false
  // again.
  delegate_->DidEndZooming(*this, target, zoom_);
  return true;
}

bool ScrollView::ScrollByUser(Point offset) {
  if (!ReachableByUser() || !scroll_enabled_) return false;
  dragging_ = true;
  SetContentOffset(offset);
  dragging_ = false;
  return true;
}

void ScrollView::OnPan(GestureRecognizer& r) {
  auto& pan = static_cast<PanGestureRecognizer&>(r);
  switch (pan.State()) {
    case GestureState::Began:
      dragging_ = true;
      pan_start_offset_ = ContentOffset();
      break;
    case GestureState::Changed: {
      // The content follows the finger: moving it down shows what is above.
      const Point t = pan.Translation();
      // The translation is measured from the start of the drag, so it is taken from the saved
      // offset: 200 with a movement of 30 gives 170.
      SetContentOffset({pan_start_offset_.x - t.x, pan_start_offset_.y - t.y});
      break;
    }
    default:
      dragging_ = false;
      break;
  }
}

}  // namespace korvi::ui
