/*
 * Computes the overlap and the bounding box of rectangles and prints the geometry values as text.
 * Edges come from MinX to MaxY, which order them, so a negative width or height still gives a
 * proper span.
 */
#include "platform/ui/Geometry.h"

namespace korvi::ui {

Rect Rect::Intersection(const Rect& other) const {
  const double x0 = std::max(MinX(), other.MinX());
  const double y0 = std::max(MinY(), other.MinY());
  const double x1 = std::min(MaxX(), other.MaxX());
  const double y1 = std::min(MaxY(), other.MaxY());
  // Rectangles that only share an edge have no common area. For (0, 0, 10, 10) and (6, 4, 10, 10)
  // the edges are 6, 4, 10, 10, giving (6, 4, 4, 6).
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::Union(const Rect& other) const {
  // An empty rectangle is dropped so that its origin does not stretch the result. Joining (0, 0,
  // 10, 10) and (20, 5, 5, 5) gives (0, 0, 25, 10).
  if (IsEmpty()) return other;
  if (other.IsEmpty()) return *this;
  const double x0 = std::min(MinX(), other.MinX());
  const double y0 = std::min(MinY(), other.MinY());
  const double x1 = std::max(MaxX(), other.MaxX());
  const double y1 = std::max(MaxY(), other.MaxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << ", " << p.y << ")"; }
std::ostream& operator<<(std::ostream& out, const Size& s) { return out << "(" << s.width << " x " << s.height << ")"; }
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.X() << ", " << r.Y() << ", " << r.Width() << ", " << r.Height() << ")";
}
std::ostream& operator<<(std::ostream& out, const EdgeInsets& e) {
  return out << "(top " << e.top << ", left " << e.left << ", bottom " << e.bottom << ", right " << e.right << ")";
}

}  // namespace korvi::ui
