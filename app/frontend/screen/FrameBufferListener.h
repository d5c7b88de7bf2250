// What the frame buffer tells the one object that shows the remote screen:
// a new bitmap, cursor images and pointer positions, changed rectangles.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

namespace korvi {

struct ScreenPosition {
  double X = 0;
  double Y = 0;
  constexpr bool operator==(const ScreenPosition&) const = default;
};

// The coordinate of a position not yet known; no host pixel (a 32-bit
// number) takes it.
constexpr double kUnsetCoordinate = -1.0e10;
constexpr ScreenPosition kUnsetPosition{kUnsetCoordinate, kUnsetCoordinate};

class IFrameBufferListener {
 public:
  virtual ~IFrameBufferListener() = default;

  // A new bitmap replaces the old one.
  virtual void SetBitmapContext(std::shared_ptr<graphics::BitmapContext> context) = 0;
  // A new cursor image and/or pointer position. A hotspot of -1 with empty
  // images means that only the position changed.
  virtual void UpdateCursor(bool flag, const graphics::ImageMask& mask, const graphics::Image& image,
                            int32_t hotspotX, int32_t hotspotY, ScreenPosition position) = 0;
  // These host rectangles changed.
  virtual void InvalidateRects(std::span<const graphics::Rect> rects) = 0;
  // Forget the cursor images.
  virtual void ClearCursor() = 0;
  // Where the listener shows the pointer.
  virtual ScreenPosition GetPointerPosition() = 0;
};

}  // namespace korvi
