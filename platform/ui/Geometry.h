// The plane the views live in: points, sizes, rectangles and edge insets in
// points, and colours. Plain values with no toolkit behind them.
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>

namespace korvi::ui {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}

  double X() const { return origin.x; }
  double Y() const { return origin.y; }
  double Width() const { return size.width; }
  double Height() const { return size.height; }
  double MinX() const { return std::min(origin.x, origin.x + size.width); }
  double MinY() const { return std::min(origin.y, origin.y + size.height); }
  double MaxX() const { return std::max(origin.x, origin.x + size.width); }
  double MaxY() const { return std::max(origin.y, origin.y + size.height); }
  double MidX() const { return origin.x + size.width / 2; }
  double MidY() const { return origin.y + size.height / 2; }
  Point Center() const { return {MidX(), MidY()}; }
  // No area: a zero or negative width or height.
  bool IsEmpty() const { return !(size.width > 0) || !(size.height > 0); }
  bool Contains(Point p) const { return p.x >= MinX() && p.x < MaxX() && p.y >= MinY() && p.y < MaxY(); }
  // The common part, or the empty rectangle at the origin when there is none.
  Rect Intersection(const Rect& other) const;
  // The smallest rectangle holding both; an empty one does not count.
  Rect Union(const Rect& other) const;
  Rect Offset(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }

  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// Red, green, blue and alpha, each from 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  friend bool operator==(const Color&, const Color&) = default;

  static Color Clear() { return {0, 0, 0, 0}; }
  static Color Black() { return {0, 0, 0, 1}; }
  static Color White() { return {1, 1, 1, 1}; }
  static Color Gray(double white, double alpha = 1) { return {white, white, white, alpha}; }
  static Color Rgb255(int r, int g, int b, double alpha = 1) { return {r / 255.0, g / 255.0, b / 255.0, alpha}; }
};

std::ostream& operator<<(std::ostream& out, const Point& p);
std::ostream& operator<<(std::ostream& out, const Size& s);
std::ostream& operator<<(std::ostream& out, const Rect& r);
std::ostream& operator<<(std::ostream& out, const EdgeInsets& e);

}  // namespace korvi::ui
