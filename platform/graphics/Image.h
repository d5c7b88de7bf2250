// Immutable pictures: an image of pixels, and a 1-bit image mask. Both are
// shared by reference and safe to read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/graphics/GraphicsTypes.h"

typedef struct _cairo_surface cairo_surface_t;

namespace korvi::graphics {

class Image {
 public:
  // An image with no pixels.
  Image() = default;

  // Copies width x height pixels of `layout` whose rows are `stride` bytes
  // apart. Fails with GraphicsError when the bytes do not cover them.
  static Image FromPixels(std::span<const uint8_t> bytes, int32_t width, int32_t height, std::size_t stride,
                          PixelLayout layout);
  // 1 bit per pixel, most significant bit first, rows `stride` bytes apart: 0
  // black, 1 white; opaque.
  static Image FromGreyBits(std::span<const uint8_t> bytes, int32_t width, int32_t height, std::size_t stride);
  // An opaque image of one colour.
  static Image Filled(int32_t width, int32_t height, Color color);

  bool IsEmpty() const { return surface_ == nullptr; }
  int32_t Width() const;
  int32_t Height() const;
  bool HasAlpha() const;
  Rgba PixelAt(int32_t x, int32_t y) const;
  // The part of the image inside `region` (whole pixels), or an empty image
  // when they do not overlap.
  Image Crop(const Rect& region) const;

  // For the drawing layer itself: the surface, which no one may change.
  cairo_surface_t* Surface() const { return surface_.get(); }
  // Takes over a fresh image surface that no one else draws into.
  static Image Adopt(cairo_surface_t* surface);

 private:
  std::shared_ptr<cairo_surface_t> surface_;
};

// A 1-bit mask for image drawing: where a bit is 0 the drawn image shows,
// where it is 1 the destination stays. Bits run from the most significant bit
// of each byte; rows are `stride` bytes apart.
class ImageMask {
 public:
  ImageMask() = default;
  // Fails with GraphicsError when the stride is shorter than a row's bits or
  // the bytes do not cover height rows.
  ImageMask(std::span<const uint8_t> bits, int32_t width, int32_t height, std::size_t stride);

  bool IsEmpty() const { return alpha_ == nullptr; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Whether the destination shows through at (x, y).
  bool IsMaskedOut(int32_t x, int32_t y) const;

  // For the drawing layer: an alpha surface, 255 where the image shows.
  cairo_surface_t* AlphaSurface() const { return alpha_.get(); }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::shared_ptr<cairo_surface_t> alpha_;
};

// Checks a bitmap size against the layer's limits; throws GraphicsError.
void RequireBitmapSize(int64_t width, int64_t height);

}  // namespace korvi::graphics
