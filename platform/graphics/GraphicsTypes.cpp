/*
 * Computes the overlap and the bounding box of two pixel rectangles by comparing their edges, then
 * turns the winning edges back into an origin and a size.
 */
#include "platform/graphics/GraphicsTypes.h"

#include <algorithm>

namespace korvi::graphics {

Rect Intersect(const Rect& a, const Rect& b) {
  const double left = std::max(a.X, b.X);
  const double top = std::max(a.Y, b.Y);
  const double right = std::min(a.Right(), b.Right());
  const double bottom = std::min(a.Bottom(), b.Bottom());
  // Rectangles that only touch, such as 0 to 10 and 10 to 20, count as apart.
  if (!(right > left && bottom > top)) return Rect(a.X, a.Y, 0, 0);
  return Rect(left, top, right - left, bottom - top);
}

Rect Union(const Rect& a, const Rect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  const double left = std::min(a.X, b.X);
  const double top = std::min(a.Y, b.Y);
  return Rect(left, top, std::max(a.Right(), b.Right()) - left, std::max(a.Bottom(), b.Bottom()) - top);
}

}  // namespace korvi::graphics
