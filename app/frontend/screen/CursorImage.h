// A host cursor made drawable: the AND mask as an image mask and the colour
// part as an image, with the hotspot. Immutable once made but for the two
// extra values, which are not interpreted here.
#pragma once

#include <cstdint>

#include "platform/graphics/GraphicsTypes.h"
#include "platform/graphics/Image.h"
#include "remotecontrol/screen/CursorShape.h"

namespace korvi {

class CursorImage {
 public:
  CursorImage() = default;
  // A 24-bit shape is widened to 32 bits (a zero byte after each pixel).
  // A shape of width or height 0, or one whose sizes or data do not add up,
  // gets no images and hotspot (0, 0).
  CursorImage(CursorShape shape, bool flag, int32_t kind);

  const CursorShape& Shape() const { return shape_; }
  const graphics::Image& Image() const { return image_; }
  const graphics::ImageMask& Mask() const { return mask_; }
  int32_t HotspotX() const { return hotspotX_; }
  int32_t HotspotY() const { return hotspotY_; }
  bool Flag() const { return flag_; }
  void SetFlag(bool flag) { flag_ = flag; }
  int32_t Kind() const { return kind_; }
  void SetKind(int32_t kind) { kind_ = kind; }

  // Where the cursor lies when its hotspot is at `position`.
  graphics::Rect GetRect(double x, double y) const;

 private:
  CursorShape shape_;
  bool flag_ = false;
  int32_t kind_ = 0;
  graphics::Image image_;
  graphics::ImageMask mask_;
  int32_t hotspotX_ = 0;
  int32_t hotspotY_ = 0;
};

}  // namespace korvi
