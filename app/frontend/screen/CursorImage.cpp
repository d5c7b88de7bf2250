/*
 * Checks a host cursor shape and turns its bytes into the mask and the colour image that can be
 * drawn. The constructor runs the whole path once: it widens 24-bit pixels, lets ShapeProblem
 * judge the result, then cuts the data into mask rows followed by colour rows. A refused shape is
 * logged and leaves images and hotspot at their defaults, so an empty image is the sign of it.
 */
#include "app/frontend/screen/CursorImage.h"

#include "app/frontend/FrontendLog.h"
#include "remotecontrol/screen/ScreenLimits.h"

namespace korvi {
namespace {

// Bytes per row of the colour part. A one-bit row whose width is not a
// multiple of 8 still needs its last partial byte.
std::size_t ColorStride(const CursorShape& s) { return (std::size_t(s.Width) * s.BitsPerPixel + 7) / 8; }

const char* ShapeProblem(const CursorShape& s) {
  if (s.Width < 0 || s.Height < 0 || s.Width > screen_limits::kMaxCursorSide ||
      s.Height > screen_limits::kMaxCursorSide) {
    return "a size beyond the cursor limits";
  }
  if (s.BitsPerPixel != 1 && s.BitsPerPixel != 32) return "a colour depth that is not drawn";
  if (s.MaskStride < 0 || std::size_t(s.MaskStride) < (std::size_t(s.Width) + 7) / 8) {
    return "mask rows shorter than the width";
  }
  const std::size_t maskLength = std::size_t(s.Height) * std::size_t(s.MaskStride);
  // A 32 x 32 one-bit shape with a mask stride of 4 needs 128 + 128 = 256 bytes. Extra bytes at
  // the end are accepted.
  if (s.Data.size() < maskLength + ColorStride(s) * std::size_t(s.Height)) return "too little data";
  return nullptr;
}

}  // namespace

CursorImage::CursorImage(CursorShape shape, bool flag, int32_t kind)
    : shape_(std::move(shape)), flag_(flag), kind_(kind) {
  CursorShape& s = shape_;
  // Comes before ShapeProblem, which accepts only 1 and 32 bits. Negative numbers are kept out
  // because the casts below would turn them into huge sizes; a shape that fails this test stays at
  // 24 bits and gets no images.
  if (s.BitsPerPixel == 24 && s.Width > 0 && s.Height > 0 && s.MaskStride >= 0) {
    const std::size_t maskLength = std::size_t(s.Height) * std::size_t(s.MaskStride);
    const std::size_t pixels = std::size_t(s.Width) * std::size_t(s.Height);
    if (s.Data.size() >= maskLength + pixels * 3) {
      std::vector<uint8_t> wide(maskLength + pixels * 4);
      std::copy_n(s.Data.begin(), maskLength, wide.begin());
      for (std::size_t i = 0; i < pixels; ++i) {
        std::copy_n(s.Data.begin() + std::ptrdiff_t(maskLength + i * 3), 3,
                    wide.begin() + std::ptrdiff_t(maskLength + i * 4));
      }
      s.Data = std::move(wide);
      s.BitsPerPixel = 32;
    }
  }
  if (s.Width == 0 || s.Height == 0) return;
  if (const char* problem = ShapeProblem(s)) {
    FrontendLog().Warning(kFrontendModule, "cursor of {0} x {1} at {2} bits not drawn: {3}", s.Width, s.Height,
                          s.BitsPerPixel, problem);
    return;
  }
  const std::size_t maskLength = std::size_t(s.Height) * std::size_t(s.MaskStride);
  const std::span<const uint8_t> data(s.Data);
  mask_ = graphics::ImageMask(data.first(maskLength), s.Width, s.Height, std::size_t(s.MaskStride));
  const std::span<const uint8_t> color = data.subspan(maskLength);
  if (s.BitsPerPixel == 1) {
    image_ = graphics::Image::FromGreyBits(color, s.Width, s.Height, ColorStride(s));
  } else {
    image_ = graphics::Image::FromPixels(color, s.Width, s.Height, ColorStride(s),
                                         graphics::PixelLayout::kRgbIgnoredLast);
  }
  // Reached only once the images are made.
  hotspotX_ = s.HotspotX;
  hotspotY_ = s.HotspotY;
}

graphics::Rect CursorImage::GetRect(double x, double y) const {
  return graphics::Rect(x - hotspotX_, y - hotspotY_, shape_.Width, shape_.Height);
}

}  // namespace korvi
