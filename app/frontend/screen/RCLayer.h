// The layer that shows the remote screen: the frame buffer's listener. It
// keeps the frame buffer's bitmap, turns changed rectangles into redisplay
// requests, and when asked to draw copies the requested part of the bitmap
// and draws the remote cursor over it through its AND mask (black where the
// mask is 0) and its XOR image (the Difference blend). Layer coordinates are
// host pixels with the origin at the top-left corner.
//
// The platform's part is two calls: the redisplay handler this layer calls
// with each batch of rectangles to redraw (one batch per change, from any
// thread), and DrawInContext, which the platform calls to draw. `mutex_`
// guards every field; no lock is held while the handler runs or while
// drawing, which works on a copy of the fields taken under the lock.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <span>

#include "app/frontend/screen/FrameBufferListener.h"
#include "platform/graphics/BitmapContext.h"

namespace korvi {

// The cursor rectangle before any cursor was placed.
constexpr graphics::Rect kNoCursorRect{kUnsetCoordinate, kUnsetCoordinate, 0, 0};

class RCLayer : public IFrameBufferListener {
  struct DrawState {
    std::shared_ptr<graphics::BitmapContext> frameContext;
    graphics::Image cursorColorImage;
    graphics::ImageMask cursorMask;
    graphics::Image blackImage;
    graphics::Rect cursorRect;
  };

 public:
  using RedisplayHandler = std::function<void(std::span<const graphics::Rect>)>;

  explicit RCLayer(RedisplayHandler redisplay = {});
  void SetRedisplayHandler(RedisplayHandler redisplay);
  // Called instead of the redisplay handler when only the cursor moved or
  // changed, for a viewer that draws the cursor apart from the screen's
  // pixels; empty: the cursor's old and new rectangles are redisplayed.
  using CursorHandler = std::function<void()>;
  void SetCursorHandler(CursorHandler handler);

  // ---- IFrameBufferListener.
  void SetBitmapContext(std::shared_ptr<graphics::BitmapContext> context) override;
  void UpdateCursor(bool flag, const graphics::ImageMask& mask, const graphics::Image& image, int32_t hotspotX,
                    int32_t hotspotY, ScreenPosition position) override;
  void InvalidateRects(std::span<const graphics::Rect> rects) override;
  void ClearCursor() override;
  ScreenPosition GetPointerPosition() override;

  // The layer's frame: its origin in the view and its size in host pixels.
  graphics::Rect Frame() const;
  void SetFrame(const graphics::Rect& frame);

  void InvalidateRect(const graphics::Rect& rect);
  // Draws the part `clip` of the layer into `target`, whose pixels are layer
  // coordinates.
  void DrawInContext(graphics::BitmapContext& target, const graphics::Rect& clip) const;
  // The whole layer as drawn, in red, green, blue with an ignored last byte.
  graphics::Image Snapshot() const;
  // The layer as drawn as a PNG file, written as Picture::WritePng writes;
  // fails with graphics::GraphicsError.
  void SaveSnapshotPng(const std::filesystem::path& path) const;

  // What the layer shows, held without a copy of its pixels: the frame
  // buffer's bitmap itself (later updates show in it, and holding it keeps it
  // after the buffer has moved on) and the cursor as it was taken.
  class Picture {
   public:
    bool IsEmpty() const { return !state_.frameContext || width_ <= 0 || height_ <= 0; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // As a PNG file, drawn and written a band of rows at a time, so the
    // screen is never copied whole; fails with graphics::GraphicsError.
    void WritePng(const std::filesystem::path& path) const;

   private:
    friend class RCLayer;
    DrawState state_;
    int32_t width_ = 0;
    int32_t height_ = 0;
  };
  // Empty while the layer has no bitmap.
  Picture CurrentPicture() const;

  // For a toolkit that shows the frame buffer's bitmap itself rather than a
  // copy: the bitmap (null before any), and the cursor drawn as the layer
  // draws it, over the bitmap's pixels under it, to be painted over the
  // bitmap at `rect` (whole pixels within the bitmap). The patch is empty
  // while no cursor lies on the bitmap.
  std::shared_ptr<graphics::BitmapContext> Bitmap() const;
  struct CursorPatch {
    graphics::Image image;
    graphics::Rect rect;
  };
  CursorPatch DrawCursorPatch() const;

  bool FollowHostPointer() const;
  void SetFollowHostPointer(bool follow);
  graphics::Rect CursorRect() const;
  ScreenPosition Hotspot() const;

 private:
  DrawState TakeDrawState() const;
  // Draws the part `clip` of the layer into `target`, whose pixel (0, 0)
  // stands for the layer's point (originX, originY).
  static void Draw(const DrawState& state, graphics::BitmapContext& target, const graphics::Rect& clip,
                   double originX = 0, double originY = 0);
  void Redisplay(std::span<const graphics::Rect> rects) const;

  mutable std::mutex mutex_;
  // Held shared while a handler runs (on any thread), alone while one is
  // replaced: a handler's owner may go as soon as it has been replaced. No
  // handler may replace a handler.
  mutable std::shared_mutex handlerCalls_;
  RedisplayHandler redisplay_;
  CursorHandler cursorHandler_;
  graphics::Rect frame_;
  std::shared_ptr<graphics::BitmapContext> frameContext_;
  graphics::Image cursorColorImage_;
  graphics::ImageMask cursorMask_;
  graphics::Image blackImage_;
  bool followHostPointer_ = true;
  ScreenPosition hotspot_{0, 0};
  graphics::Rect cursorRect_ = kNoCursorRect;
};

}  // namespace korvi
