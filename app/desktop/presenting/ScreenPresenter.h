// What the window shows of the remote screen, without a copy of it: the
// frame buffer's own bitmap, painted by the toolkit straight from its pixels,
// and the cursor as a small patch painted over it. The layer's redisplay
// batches arrive on any thread and are only collected; on the main thread
// Present takes them, draws the cursor patch again where it changed, and
// returns the rectangles that changed, so the toolkit repaints no more than
// changed and nothing the size of the screen is copied per update.
//
// Threads: Invalidate from any thread (it is the layer's redisplay handler);
// everything else on the main thread. `mutex_` guards the pending list and
// the wake flag; the shown bitmap and the patch are only touched on the main
// thread. The wake handler is called without the lock held.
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
// rectangle once this many pile up, so a flood of tiny updates costs one look.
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
  // Any thread: only the cursor moved or changed.
  void CursorChanged();

  // Main thread: takes the changed rectangles and returns them as whole
  // pixels of the screen, each that touches the cursor merged with it (the
  // inverting cursor is painted once, over fresh pixels); draws the cursor
  // patch again when any did. A new bitmap is returned whole.
  std::vector<graphics::Rect> Present();

  // Main thread: the screen to paint, the frame buffer's own bitmap (alpha
  // premultiplied; transparent where the host has drawn nothing yet), or null
  // while the layer has none. Paint it under its own lock (ReadSurface).
  std::shared_ptr<graphics::BitmapContext> Surface() const { return surface_; }
  // Main thread: the cursor to paint over the surface (empty: none).
  const RCLayer::CursorPatch& Cursor() const { return cursor_; }
  // Whether the last Present drew the cursor patch again: the cursor moved
  // or changed, or pixels changed (the patch holds those under it).
  bool CursorRedrawn() const { return cursorRedrawn_; }

 private:
  const std::shared_ptr<RCLayer> layer_;
  const WakeHandler wake_;

  std::mutex mutex_;
  std::vector<graphics::Rect> pending_;  // guarded by mutex_
  bool cursorPending_ = false;           // guarded by mutex_
  bool wakeRequested_ = false;           // guarded by mutex_

  std::shared_ptr<graphics::BitmapContext> surface_;
  RCLayer::CursorPatch cursor_;
  bool cursorRedrawn_ = false;
};

// The redraw plan for one present: `rects` cut to whole pixels inside
// `bounds`, and every one that touches the cursor merged with the cursor
// into one rectangle, because the cursor is drawn by inverting what lies
// under it and must be drawn exactly once over freshly copied pixels.
std::vector<graphics::Rect> PlanRedraw(std::span<const graphics::Rect> rects, const graphics::Rect& cursor,
                                       const graphics::Rect& bounds);

}  // namespace korvi
