/*
 * Builds pixel images and 1-bit masks on cairo image surfaces and reads single pixels back. The
 * makers check the size, write into a fresh surface, mark it dirty and hand it to a shared_ptr
 * that destroys it with the last copy. From then on the code here only reads the pixels, so copies
 * of an image can share one surface. Colour pixels are 32-bit words with red, green and blue in
 * the low three bytes; a mask holds one byte per pixel.
 */
#include "platform/graphics/Image.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace korvi::graphics {
namespace {

// FromPixels loads four bytes as one word and swaps them, which gives the right channels only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little,
              "the pixel layouts are mapped onto cairo's native-endian words");

// The caller owns the returned surface and must pass it on or destroy it. Input checks come before
// this call in the makers, so a refused input has no surface to release.
cairo_surface_t* NewSurface(cairo_format_t format, int32_t width, int32_t height) {
  RequireBitmapSize(width, height);
  cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
  // cairo reports failure through the status of the surface it returns, not through a null
  // pointer.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw GraphicsError("no memory for a bitmap of " + std::to_string(width) + " x " + std::to_string(height));
  }
  return surface;
}

}  // namespace

// Zero is allowed and 32767 still passes; 32768 or a negative side throws.
void RequireBitmapSize(int64_t width, int64_t height) {
  if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    throw GraphicsError("a bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                        " is beyond the drawing limits");
  }
}

// Takes over the caller's reference without adding one, so the caller must not destroy the surface
// afterwards. Marking it dirty tells cairo that its memory was written directly, behind its back.
Image Image::Adopt(cairo_surface_t* surface) {
  cairo_surface_mark_dirty(surface);
  Image image;
  image.surface_ = std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
  return image;
}

Image Image::FromPixels(std::span<const uint8_t> bytes, int32_t width, int32_t height, std::size_t stride,
                        PixelLayout layout) {
  RequireBitmapSize(width, height);
  const std::size_t rowBytes = std::size_t(width) * 4;
  if (stride < rowBytes) throw GraphicsError("pixel rows are shorter than their width");
  // The last row needs no padding: 3 x 2 pixels with a stride of 16 need 16 + 12 = 28 bytes, not
  // 32. The height test comes first because height - 1 would wrap around for zero rows.
  if (height > 0 && bytes.size() < stride * std::size_t(height - 1) + rowBytes) {
    throw GraphicsError("pixel bytes do not cover " + std::to_string(width) + " x " + std::to_string(height));
  }
  const bool alpha = layout == PixelLayout::kRgbaPremultiplied;
  cairo_surface_t* surface = NewSurface(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  uint8_t* out = cairo_image_surface_get_data(surface);
  const std::size_t outStride = std::size_t(cairo_image_surface_get_stride(surface));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = bytes.data() + stride * std::size_t(y);
    auto* row = reinterpret_cast<uint32_t*>(out + outStride * std::size_t(y));
    switch (layout) {
      case PixelLayout::kRgbaPremultiplied:
        for (int32_t x = 0; x < width; ++x, in += 4) {
          // Bytes 10 20 30 FF (hex) become the word 0xFF102030. The casts come before the shifts
          // because a plain byte would be promoted to a signed int, which cannot hold a high byte
          // shifted by 24.
          row[x] = uint32_t(in[3]) << 24 | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        }
        break;
      case PixelLayout::kIgnoredFirstRgb:
        for (int32_t x = 0; x < width; ++x, in += 4) {
          uint32_t word;
          // Copied rather than read through a cast pointer, since the input bytes may not be
          // aligned for a word. Bytes 00 10 20 30 (hex) load as 0x30201000 and swap to 0x00102030.
          std::memcpy(&word, in, 4);
          // x, R, G, B in memory is 0xBBGGRRxx as a little-endian word.
          row[x] = 0xFF000000u | (__builtin_bswap32(word) & 0x00FFFFFFu);
        }
        break;
      case PixelLayout::kRgbIgnoredLast:
        for (int32_t x = 0; x < width; ++x, in += 4) {
          row[x] = 0xFF000000u | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        }
        break;
    }
  }
  return Adopt(surface);
}

Image Image::FromGreyBits(std::span<const uint8_t> bytes, int32_t width, int32_t height, std::size_t stride) {
  RequireBitmapSize(width, height);
  // Rounds up to whole bytes: 8 pixels take 1 byte, 9 take 2.
  const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
  if (stride < rowBytes) throw GraphicsError("bit rows are shorter than their width");
  if (height > 0 && bytes.size() < stride * std::size_t(height - 1) + rowBytes) {
    throw GraphicsError("bit rows do not cover " + std::to_string(width) + " x " + std::to_string(height));
  }
  cairo_surface_t* surface = NewSurface(CAIRO_FORMAT_RGB24, width, height);
  uint8_t* out = cairo_image_surface_get_data(surface);
  const std::size_t outStride = std::size_t(cairo_image_surface_get_stride(surface));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = bytes.data() + stride * std::size_t(y);
    auto* row = reinterpret_cast<uint32_t*>(out + outStride * std::size_t(y));
    for (int32_t x = 0; x < width; ++x) {
      // Pixel 10 is in byte 1 and is reached by shifting right by 7 - 2 = 5.
      const bool white = (in[x / 8] >> (7 - x % 8)) & 1;
      row[x] = white ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
  return Adopt(surface);
}

Image Image::Filled(int32_t width, int32_t height, Color color) {
  cairo_surface_t* surface = NewSurface(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // SOURCE stores the colour together with its alpha instead of blending it over the surface's
  // initial contents.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, color.Red, color.Green, color.Blue, color.Alpha);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Finishes pending drawing so that code reading the surface's memory directly sees the colour.
  cairo_surface_flush(surface);
  return Adopt(surface);
}

int32_t Image::Width() const { return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0; }
int32_t Image::Height() const { return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0; }
// Tells the surface format, not the pixel values: an image from Filled reports alpha even when its
// colour is opaque.
bool Image::HasAlpha() const {
  return surface_ && cairo_image_surface_get_format(surface_.get()) == CAIRO_FORMAT_ARGB32;
}

Rgba Image::PixelAt(int32_t x, int32_t y) const {
  // An empty image has zero width and height, so every coordinate throws here before the null
  // surface is touched.
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) throw GraphicsError("pixel outside the image");
  const uint8_t* data = cairo_image_surface_get_data(surface_.get());
  uint32_t word;
  std::memcpy(&word, data + std::size_t(cairo_image_surface_get_stride(surface_.get())) * y + std::size_t(x) * 4, 4);
  // The top byte of an RGB24 word carries no meaning in cairo, so it is reported as opaque instead
  // of being read.
  const uint8_t alpha = HasAlpha() ? uint8_t(word >> 24) : 255;
  return Rgba{uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), alpha};
}

// Rounds the region outwards to whole pixels, then clips it to the image. X 1.5 with width 2 spans
// 1.5 to 3.5 and so takes columns 1 to 3. The copy keeps the source's format and has its own
// pixels.
Image Image::Crop(const Rect& region) const {
  if (!surface_) return {};
  const Rect whole = Intersect(Rect(std::floor(region.X), std::floor(region.Y),
                                    std::ceil(region.Right()) - std::floor(region.X),
                                    std::ceil(region.Bottom()) - std::floor(region.Y)),
                               Rect(0, 0, Width(), Height()));
  if (whole.IsEmpty()) return {};
  const auto left = int32_t(whole.X), top = int32_t(whole.Y);
  const auto width = int32_t(whole.Width), height = int32_t(whole.Height);
  const cairo_format_t format = cairo_image_surface_get_format(surface_.get());
  cairo_surface_t* surface = NewSurface(format, width, height);
  const uint8_t* in = cairo_image_surface_get_data(surface_.get());
  const std::size_t inStride = std::size_t(cairo_image_surface_get_stride(surface_.get()));
  uint8_t* out = cairo_image_surface_get_data(surface);
  const std::size_t outStride = std::size_t(cairo_image_surface_get_stride(surface));
  for (int32_t y = 0; y < height; ++y) {
    // Rows are copied one by one because the two strides can differ; both colour formats used here
    // take 4 bytes per pixel.
    std::memcpy(out + outStride * y, in + inStride * std::size_t(top + y) + std::size_t(left) * 4,
                std::size_t(width) * 4);
  }
  return Adopt(surface);
}

// Expands each bit to a whole alpha byte and inverts it: a leading byte of 0x60 has bits 1 and 2
// set, so pixels 1 and 2 get 0 and the other six get 255.
ImageMask::ImageMask(std::span<const uint8_t> bits, int32_t width, int32_t height, std::size_t stride)
    : width_(width), height_(height) {
  RequireBitmapSize(width, height);
  const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
  if (stride < rowBytes) throw GraphicsError("mask rows are shorter than their width");
  if (height > 0 && bits.size() < stride * std::size_t(height - 1) + rowBytes) {
    throw GraphicsError("mask bytes do not cover " + std::to_string(width) + " x " + std::to_string(height));
  }
  cairo_surface_t* surface = NewSurface(CAIRO_FORMAT_A8, width, height);
  uint8_t* out = cairo_image_surface_get_data(surface);
  const std::size_t outStride = std::size_t(cairo_image_surface_get_stride(surface));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = bits.data() + stride * std::size_t(y);
    for (int32_t x = 0; x < width; ++x) {
      const bool maskedOut = (in[x / 8] >> (7 - x % 8)) & 1;
      out[outStride * y + x] = maskedOut ? 0 : 255;
    }
  }
  // The bytes were written directly, so cairo has to be told; Adopt does this for images, but a
  // mask does not go through it.
  cairo_surface_mark_dirty(surface);
  alpha_ = std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

bool ImageMask::IsMaskedOut(int32_t x, int32_t y) const {
  // A default mask is 0 x 0, so this throws before its null surface is used.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw GraphicsError("pixel outside the mask");
  const uint8_t* data = cairo_image_surface_get_data(alpha_.get());
  return data[std::size_t(cairo_image_surface_get_stride(alpha_.get())) * y + x] == 0;
}

}  // namespace korvi::graphics
