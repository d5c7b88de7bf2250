// A bitmap and the drawing into it: fill, clip to a list of rectangles, image
// drawing in the Copy, Normal and Difference blend modes (optionally through a
// 1-bit mask), text runs, and images of any part of it.
//
// Coordinates are pixels with the origin at the bitmap's top-left corner, the
// bitmap's top row first. Every operation is clipped to the bitmap. One
// internal lock makes each operation whole, so one thread may draw while others
// take images of the bitmap; hold the context by shared_ptr so that a reader
// keeps it alive after its owner has moved on to a new one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/graphics/GraphicsTypes.h"
#include "platform/graphics/Image.h"

typedef struct _cairo cairo_t;

namespace korvi::graphics {

class TextFont;

class BitmapContext {
 public:
  // A bitmap of width x height pixels in `layout`; one with alpha starts fully
  // transparent black, the others black. Fails with GraphicsError beyond
  // kMaxBitmapSide or when memory runs out.
  static std::shared_ptr<BitmapContext> Create(int32_t width, int32_t height, PixelLayout layout);
  ~BitmapContext();
  BitmapContext(const BitmapContext&) = delete;
  BitmapContext& operator=(const BitmapContext&) = delete;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  PixelLayout Layout() const { return layout_; }
  Rect Bounds() const { return Rect(0, 0, width_, height_); }

  void Fill(const Rect& rect, Color color);
  // Restricts all later drawing to the union of the rectangles, within what
  // was allowed before; it lasts as long as the context.
  void ClipToRects(std::span<const Rect> rects);
  // Drops every earlier restriction and restricts all later drawing to the
  // union of the rectangles.
  void ReplaceClip(std::span<const Rect> rects);

  // The bitmap's own pixels, for a writer that stores them itself: one
  // native-endian 32-bit word per pixel, alpha (or an ignored byte) in its top
  // byte, then red, green and blue; alpha premultiplied where there is one.
  struct Pixels {
    uint8_t* data = nullptr;
    std::size_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Where drawing is allowed now: the bitmap and the clip, as rectangles.
    std::span<const Rect> drawable;
  };
  // Gives `write` the pixels under the bitmap's lock, then tells the drawing
  // layer that `changed` holds new pixels, whether `write` returned or threw.
  // `write` keeps no pointer into them.
  void WritePixels(const Rect& changed, const std::function<void(const Pixels&)>& write);
  // Draws the image scaled to `destination` without interpolation.
  void DrawImage(const Image& image, const Rect& destination, BlendMode mode);
  // Draws the image where the mask shows it, both scaled to `destination`.
  void DrawImageMasked(const Image& image, const ImageMask& mask, const Rect& destination, BlendMode mode);
  // Draws UTF-8 text from (x, baseline) in one colour.
  void DrawText(const TextFont& font, std::string_view utf8, double x, double baseline, Color color);
  // Makes what was drawn visible to images taken afterwards.
  void Flush();

  // A copy of the pixels inside `region` (whole pixels, clipped to the
  // bitmap), or an empty image when nothing of it lies inside.
  Image CopyImage(const Rect& region) const;
  Image CopyImage() const { return CopyImage(Bounds()); }
  Rgba PixelAt(int32_t x, int32_t y) const;
  // The whole bitmap as an image, without a copy when the caller held the
  // only reference to the context (nothing can draw into it afterwards).
  static Image TakeImage(std::shared_ptr<BitmapContext> context);
  // For a toolkit that shows the bitmap on screen: `read` gets the bitmap's
  // own surface, flushed, under the bitmap's lock, so nothing draws into it
  // meanwhile. `read` only reads it and keeps no reference.
  void ReadSurface(const std::function<void(cairo_surface_t*)>& read) const;

 private:
  BitmapContext(int32_t width, int32_t height, PixelLayout layout);
  void Prepare(const Rect& destination, BlendMode mode, const Image& image);

  const int32_t width_;
  const int32_t height_;
  const PixelLayout layout_;
  mutable std::mutex mutex_;
  cairo_t* cr_ = nullptr;  // guarded by mutex_
};

}  // namespace korvi::graphics
