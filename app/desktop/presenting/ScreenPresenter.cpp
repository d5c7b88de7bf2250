#include "app/desktop/presenting/ScreenPresenter.h"

#include <cmath>
#include <utility>

namespace korvi {

using graphics::Rect;

namespace {

// The smallest whole-pixel rectangle holding `rect`, inside `bounds`; empty
// for a rectangle with an edge that is not a finite number.
Rect WholePixels(const Rect& rect, const Rect& bounds) {
  if (!std::isfinite(rect.X) || !std::isfinite(rect.Y) || !std::isfinite(rect.Width) ||
      !std::isfinite(rect.Height) || rect.IsEmpty()) {
    return Rect();
  }
  const Rect clipped = graphics::Intersect(rect, bounds);
  if (clipped.IsEmpty()) return Rect();
  const double left = std::floor(clipped.X), top = std::floor(clipped.Y);
  const double right = std::ceil(clipped.Right()), bottom = std::ceil(clipped.Bottom());
  return Rect(left, top, right - left, bottom - top);
}

bool Overlaps(const Rect& a, const Rect& b) { return !graphics::Intersect(a, b).IsEmpty(); }

}  // namespace

std::vector<Rect> PlanRedraw(std::span<const Rect> rects, const Rect& cursor, const Rect& bounds) {
  std::vector<Rect> plan;
  const Rect cursorArea = cursor == kNoCursorRect ? Rect() : WholePixels(cursor, bounds);
  Rect withCursor;
  for (const Rect& rect : rects) {
    const Rect whole = WholePixels(rect, bounds);
    if (whole.IsEmpty()) continue;
    if (!cursorArea.IsEmpty() && Overlaps(whole, cursorArea)) {
      withCursor = graphics::Union(withCursor.IsEmpty() ? cursorArea : withCursor, whole);
    } else {
      plan.push_back(whole);
    }
  }
  if (!withCursor.IsEmpty()) plan.push_back(withCursor);
  return plan;
}

ScreenPresenter::ScreenPresenter(std::shared_ptr<RCLayer> layer, WakeHandler wake)
    : layer_(std::move(layer)), wake_(std::move(wake)) {
  layer_->SetRedisplayHandler([this](std::span<const Rect> rects) { Invalidate(rects); });
  // The cursor is drawn apart from the screen: moving it repaints the screen nowhere.
  layer_->SetCursorHandler([this] { CursorChanged(); });
  // What the layer already shows is drawn on the first present.
  const Rect frame = layer_->Frame();
  const Rect whole[] = {Rect(0, 0, frame.Width, frame.Height)};
  Invalidate(whole);
}

ScreenPresenter::~ScreenPresenter() {
  layer_->SetCursorHandler({});
  layer_->SetRedisplayHandler({});
}

void ScreenPresenter::CursorChanged() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    cursorPending_ = true;
    wake = !std::exchange(wakeRequested_, true);
  }
  if (wake && wake_) wake_();
}

void ScreenPresenter::Invalidate(std::span<const Rect> rects) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    for (const Rect& rect : rects) {
      if (rect.IsEmpty()) continue;
      if (pending_.size() >= kMaxPendingPresentRects) {
        Rect bounds = rect;
        for (const Rect& r : pending_) bounds = graphics::Union(bounds, r);
        pending_.assign(1, bounds);
      } else {
        pending_.push_back(rect);
      }
    }
    if (!pending_.empty() && !wakeRequested_) {
      wakeRequested_ = true;
      wake = true;
    }
  }
  if (wake && wake_) wake_();
}

std::vector<Rect> ScreenPresenter::Present() {
  std::vector<Rect> rects;
  bool cursorMoved = false;
  cursorRedrawn_ = false;
  {
    std::lock_guard lock(mutex_);
    rects.swap(pending_);
    wakeRequested_ = false;
    cursorMoved = std::exchange(cursorPending_, false);
  }
  std::shared_ptr<graphics::BitmapContext> bitmap = layer_->Bitmap();
  if (!bitmap) {
    surface_.reset();
    cursor_ = {};
    cursorRedrawn_ = true;
    return {};
  }
  if (bitmap != surface_) {
    surface_ = std::move(bitmap);
    rects.assign(1, surface_->Bounds());
  }
  const std::vector<Rect> plan = PlanRedraw(rects, layer_->CursorRect(), surface_->Bounds());
  // The patch is as small as the cursor; drawn again whenever anything
  // changed, it never shows pixels older than the bitmap's around it.
  if (!plan.empty() || cursorMoved) {
    cursor_ = layer_->DrawCursorPatch();
    cursorRedrawn_ = true;
  }
  return plan;
}

}  // namespace korvi
