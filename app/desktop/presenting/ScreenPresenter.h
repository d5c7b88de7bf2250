// The window's copy of the remote screen. The layer's redisplay batches arrive
// on any thread and are only collected; on the main thread Present redraws
// just those rectangles from the layer (screen and cursor) into the window
// surface and returns them, so the toolkit repaints no more than changed.
//
// Threads: Invalidate from any thread (it is the layer's redisplay handler);
// everything else on the main thread. `mutex_` guards the pending list and
// the wake flag; the surface is only touched on the main thread. The wake
// handler is called without the lock held.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "app/frontend/screen/RCLayer.h"
#include "platform/graphics/BitmapContext.h"

namespace korvi {

// Rectangles waiting for the next present are merged into one bounding
// rectangle once this many pile up, so a flood of tiny updates costs one copy.
constexpr std::size_t kMaxPendingPresentRects = 64;

class ScreenPresenter {
 public:
  // Asks the main thread to call Present soon; called once per batch of
  // updates that found nothing pending.
  using WakeHandler = std::function<void()>;

  // Becomes the layer's redisplay handler until destroyed. The presenter
  // shares the layer: the view that made it may go first.
  ScreenPresenter(std::shared_ptr<RCLayer> layer, WakeHandler wake);
  ~ScreenPresenter();
  ScreenPresenter(const ScreenPresenter&) = delete;
  ScreenPresenter& operator=(const ScreenPresenter&) = delete;

  // Any thread: these layer rectangles changed.
  void Invalidate(std::span<const graphics::Rect> rects);

  // Main thread: brings the surface up to date with the layer and returns the
  // surface rectangles it redrew (whole pixels). A change of the layer's size
  // makes a new surface, redrawn whole.
  std::vector<graphics::Rect> Present();

  // Main thread: the window surface (red, green, blue, ignored byte), or null
  // while the layer has no size.
  std::shared_ptr<graphics::BitmapContext> Surface() const { return surface_; }

 private:
  const std::shared_ptr<RCLayer> layer_;
  const WakeHandler wake_;

  std::mutex mutex_;
  std::vector<graphics::Rect> pending_;  // guarded by mutex_
  bool wakeRequested_ = false;           // guarded by mutex_

  std::shared_ptr<graphics::BitmapContext> surface_;
};

// The redraw plan for one present: `rects` cut to whole pixels inside
// `bounds`, and every one that touches the cursor merged with the cursor
// into one rectangle, because the cursor is drawn by inverting what lies
// under it and must be drawn exactly once over freshly copied pixels.
std::vector<graphics::Rect> PlanRedraw(std::span<const graphics::Rect> rects, const graphics::Rect& cursor,
                                       const graphics::Rect& bounds);

}  // namespace korvi
