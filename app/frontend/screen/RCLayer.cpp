/*
 * Holds the current remote bitmap and cursor, asks for redraws when either changes, and draws them
 * on demand. Changes store their fields under mutex_, release it, and then call a handler while
 * handlerCalls_ is held shared. Drawing goes the other way: TakeDrawState copies the fields under
 * the lock, and the static Draw paints from that copy alone, whether for the view, a snapshot, a
 * cursor patch or a PNG band. A setter that replaces a handler takes handlerCalls_ before mutex_,
 * the same order the callers use.
 */
#include "app/frontend/screen/RCLayer.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "app/frontend/FrontendLog.h"
#include "platform/graphics/PngBands.h"

namespace korvi {

using graphics::Rect;

RCLayer::RCLayer(RedisplayHandler redisplay) : redisplay_(std::move(redisplay)) {}

void RCLayer::SetRedisplayHandler(RedisplayHandler redisplay) {
  // Waits for calls under way: once this returns, the old handler's owner
  // may go.
  std::unique_lock calls(handlerCalls_);
  std::lock_guard lock(mutex_);
  redisplay_ = std::move(redisplay);
}

void RCLayer::SetCursorHandler(CursorHandler handler) {
  std::unique_lock calls(handlerCalls_);
  std::lock_guard lock(mutex_);
  cursorHandler_ = std::move(handler);
}

// The handler is copied under mutex_ but called after its release, so it may call back into
// methods that take mutex_, such as DrawInContext. handlerCalls_ stays held for the whole call,
// which is what makes SetRedisplayHandler wait.
void RCLayer::Redisplay(std::span<const Rect> rects) const {
  std::shared_lock calls(handlerCalls_);
  RedisplayHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = redisplay_;
  }
  if (handler && !rects.empty()) handler(rects);
}

Rect RCLayer::Frame() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

void RCLayer::SetFrame(const Rect& frame) {
  std::lock_guard lock(mutex_);
  frame_ = frame;
}

void RCLayer::SetBitmapContext(std::shared_ptr<graphics::BitmapContext> context) {
  Rect whole;
  {
    std::lock_guard lock(mutex_);
    frameContext_ = std::move(context);
    // The union covers both sizes: going from 800 x 600 to 640 x 480 still redraws 800 x 600, so
    // the strip the smaller bitmap no longer fills is redrawn too.
    whole = Rect(0, 0, frame_.Width, frame_.Height);
    // The frame follows the bitmap only after this call; redraw what it will be.
    if (frameContext_) whole = graphics::Union(whole, frameContext_->Bounds());
  }
  const Rect batch[] = {whole};
  Redisplay(batch);
}

void RCLayer::UpdateCursor(bool flag, const graphics::ImageMask& mask, const graphics::Image& image,
                           int32_t hotspotX, int32_t hotspotY, ScreenPosition position) {
  Rect before, after;
  {
    std::lock_guard lock(mutex_);
    // An empty image means a move only, so the images of the last cursor stay in use.
    if (!image.IsEmpty()) {
      cursorColorImage_ = image;
      cursorMask_ = mask;
      // Draw paints this through the mask to black out the cursor's shape, so it has to have the
      // same size as the colour image.
      blackImage_ = graphics::Image::Filled(image.Width(), image.Height(), graphics::Color{0, 0, 0, 1});
    }
    before = cursorRect_;
    const bool hasImage = !cursorColorImage_.IsEmpty();
    const double width = cursorColorImage_.Width(), height = cursorColorImage_.Height();
    if (flag && !followHostPointer_ && cursorRect_ != kNoCursorRect) {
      // The user moves the pointer: a new hotspot must not make it jump.
      const ScreenPosition old = hotspot_;
      if (hotspotX != -1) hotspot_ = ScreenPosition{double(hotspotX), double(hotspotY)};
      if (hasImage) {
        // Moves the rectangle against the hotspot's change. With the corner at (100, 100) and the
        // hotspot going from (0, 0) to (4, 4), the corner becomes (96, 96) and the pointer itself
        // stays at (100, 100).
        cursorRect_ = Rect(cursorRect_.X - (hotspot_.X - old.X), cursorRect_.Y - (hotspot_.Y - old.Y), width, height);
      }
    } else {
      if (hotspotX != -1) hotspot_ = ScreenPosition{double(hotspotX), double(hotspotY)};
      // Without a known position the rectangle is left as it was; a cursor never placed keeps
      // kNoCursorRect and is not drawn.
      if (hasImage && position.X != kUnsetCoordinate) {
        cursorRect_ = Rect(position.X - hotspot_.X, position.Y - hotspot_.Y, width, height);
      }
    }
    after = cursorRect_;
  }
  FrontendLog().Debug(kFrontendModule, "cursor at ({0}, {1}), drawn from ({2}, {3})", position.X, position.Y,
                      after.X, after.Y);
  {
    // This scope must end before Redisplay below, which takes handlerCalls_ itself: one thread may
    // not lock a shared_mutex twice.
    std::shared_lock calls(handlerCalls_);
    CursorHandler cursorHandler;
    {
      std::lock_guard lock(mutex_);
      cursorHandler = cursorHandler_;
    }
    if (cursorHandler) {
      cursorHandler();
      return;
    }
  }
  std::vector<Rect> batch;
  // The old place has to be repainted from the bitmap and the new one with the cursor on it.
  if (before != kNoCursorRect) batch.push_back(before);
  if (after != kNoCursorRect) batch.push_back(after);
  Redisplay(batch);
}

void RCLayer::InvalidateRects(std::span<const Rect> rects) { Redisplay(rects); }

void RCLayer::InvalidateRect(const Rect& rect) {
  const Rect batch[] = {rect};
  Redisplay(batch);
}

// Keeps the rectangle and the hotspot, so GetPointerPosition still answers as before. The black
// image may stay as well, since Draw stops at an empty colour image.
void RCLayer::ClearCursor() {
  std::lock_guard lock(mutex_);
  cursorColorImage_ = {};
  cursorMask_ = {};
}

ScreenPosition RCLayer::GetPointerPosition() {
  std::lock_guard lock(mutex_);
  return ScreenPosition{cursorRect_.X + hotspot_.X, cursorRect_.Y + hotspot_.Y};
}

bool RCLayer::FollowHostPointer() const {
  std::lock_guard lock(mutex_);
  return followHostPointer_;
}

void RCLayer::SetFollowHostPointer(bool follow) {
  std::lock_guard lock(mutex_);
  followHostPointer_ = follow;
}

Rect RCLayer::CursorRect() const {
  std::lock_guard lock(mutex_);
  return cursorRect_;
}

ScreenPosition RCLayer::Hotspot() const {
  std::lock_guard lock(mutex_);
  return hotspot_;
}

// Taking all the fields under one lock keeps image, mask and rectangle of the same cursor
// together. The shared pointer keeps the bitmap alive if it is replaced during the drawing.
RCLayer::DrawState RCLayer::TakeDrawState() const {
  std::lock_guard lock(mutex_);
  return DrawState{frameContext_, cursorColorImage_, cursorMask_, blackImage_, cursorRect_};
}

void RCLayer::Draw(const DrawState& state, graphics::BitmapContext& target, const Rect& clip, double originX,
                   double originY) {
  if (!state.frameContext) return;
  // Only the area being redrawn is copied out of the bitmap, and only what
  // of it lies on the bitmap; it lands where it came from.
  const Rect area = graphics::Intersect(clip, state.frameContext->Bounds());
  if (area.IsEmpty()) return;
  const graphics::Image part = state.frameContext->CopyImage(area);
  if (part.IsEmpty()) return;
  target.DrawImage(part,
                   Rect(std::floor(area.X) - originX, std::floor(area.Y) - originY, part.Width(), part.Height()),
                   graphics::BlendMode::kCopy);
  if (state.cursorColorImage.IsEmpty() || state.cursorRect == kNoCursorRect) return;
  if (graphics::Intersect(state.cursorRect, clip).IsEmpty()) return;
  const Rect cursor(state.cursorRect.X - originX, state.cursorRect.Y - originY, state.cursorRect.Width,
                    state.cursorRect.Height);
  // AND: black where the mask is 0. XOR: white inverts, black keeps.
  if (!state.cursorMask.IsEmpty()) {
    // The order matters: the mask first blackens, then Difference adds the colour. Mask 0 with
    // white gives |0 - 1| = white, and mask 0 with black stays black. Where the mask is 1 the
    // screen's own pixel goes into the Difference.
    target.DrawImageMasked(state.blackImage, state.cursorMask, cursor, graphics::BlendMode::kNormal);
  }
  target.DrawImage(state.cursorColorImage, cursor, graphics::BlendMode::kDifference);
}

void RCLayer::DrawInContext(graphics::BitmapContext& target, const Rect& clip) const {
  Draw(TakeDrawState(), target, clip);
}

graphics::Image RCLayer::Snapshot() const {
  const DrawState state = TakeDrawState();
  const Rect frame = Frame();
  const auto width = int32_t(frame.Width), height = int32_t(frame.Height);
  auto bitmap = graphics::BitmapContext::Create(width, height, graphics::PixelLayout::kRgbIgnoredLast);
  Draw(state, *bitmap, bitmap->Bounds());
  return graphics::BitmapContext::TakeImage(std::move(bitmap));
}

RCLayer::Picture RCLayer::CurrentPicture() const {
  Picture picture;
  picture.state_ = TakeDrawState();
  const Rect frame = Frame();
  picture.width_ = int32_t(frame.Width);
  picture.height_ = int32_t(frame.Height);
  return picture;
}

std::shared_ptr<graphics::BitmapContext> RCLayer::Bitmap() const {
  std::lock_guard lock(mutex_);
  return frameContext_;
}

RCLayer::CursorPatch RCLayer::DrawCursorPatch() const {
  const DrawState state = TakeDrawState();
  if (!state.frameContext || state.cursorColorImage.IsEmpty() || state.cursorRect == kNoCursorRect) return {};
  const Rect inside = graphics::Intersect(state.cursorRect, state.frameContext->Bounds());
  if (inside.IsEmpty()) return {};
  // Rounds outwards so that partly covered pixels are included: an extent from 10.5 to 42.5
  // becomes 10 to 43, a patch 33 pixels wide.
  const double left = std::floor(inside.X), top = std::floor(inside.Y);
  const Rect whole(left, top, std::ceil(inside.Right()) - left, std::ceil(inside.Bottom()) - top);
  auto patch = graphics::BitmapContext::Create(int32_t(whole.Width), int32_t(whole.Height),
                                               graphics::PixelLayout::kRgbIgnoredLast);
  Draw(state, *patch, whole, whole.X, whole.Y);
  return CursorPatch{graphics::BitmapContext::TakeImage(std::move(patch)), whole};
}

void RCLayer::Picture::WritePng(const std::filesystem::path& path) const {
  if (IsEmpty()) throw graphics::GraphicsError("there is no screen to write");
  graphics::WritePngInBands(path, width_, height_, [this](graphics::BitmapContext& band, int32_t top) {
    // The clip is in layer rows while the origin moves them to the band's row 0: with top 64,
    // layer row 70 lands in band row 6. A cursor that crosses two bands is drawn in part into
    // each.
    Draw(state_, band, Rect(0, top, width_, band.Height()), 0, top);
  });
}

void RCLayer::SaveSnapshotPng(const std::filesystem::path& path) const { CurrentPicture().WritePng(path); }

}  // namespace korvi
