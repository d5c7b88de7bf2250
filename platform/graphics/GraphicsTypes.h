// The value types of the drawing layer: rectangles in pixels with the origin
// at the top-left corner, colours, blend modes and the pixel layouts a bitmap
// can have.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvi::graphics {

// Every bitmap has 8 bits per component and 4 bytes per pixel, rows from the top.
enum class PixelLayout {
  // Red, green, blue, alpha; alpha premultiplied. Starts fully transparent.
  kRgbaPremultiplied,
  // An ignored byte, then red, green, blue.
  kIgnoredFirstRgb,
  // Red, green, blue, then an ignored byte.
  kRgbIgnoredLast,
};

enum class BlendMode {
  // The source replaces the destination.
  kCopy,
  // The source over the destination.
  kNormal,
  // The absolute difference of source and destination, per component.
  kDifference,
};

struct Rect {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;

  constexpr Rect() = default;
  constexpr Rect(double x, double y, double width, double height) : X(x), Y(y), Width(width), Height(height) {}
  constexpr double Right() const { return X + Width; }
  constexpr double Bottom() const { return Y + Height; }
  constexpr bool IsEmpty() const { return !(Width > 0 && Height > 0); }
  constexpr bool operator==(const Rect&) const = default;
};

// The overlap of two rectangles; empty (zero size at a's origin) when none.
Rect Intersect(const Rect& a, const Rect& b);
// The smallest rectangle holding both; an empty one is ignored.
Rect Union(const Rect& a, const Rect& b);

// Components from 0 to 1.
struct Color {
  double Red = 0;
  double Green = 0;
  double Blue = 0;
  double Alpha = 1;
  constexpr bool operator==(const Color&) const = default;
};

constexpr Color ColorFromBytes(uint8_t red, uint8_t green, uint8_t blue) {
  return Color{red / 255.0, green / 255.0, blue / 255.0, 1.0};
}

// One pixel as stored: components 0-255, colour premultiplied by alpha;
// alpha is 255 for layouts without alpha.
struct Rgba {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  uint8_t Alpha = 0;
  constexpr bool operator==(const Rgba&) const = default;
};

// A drawing request the layer cannot serve: a size beyond its limits, an
// image that does not decode, a file that cannot be written.
class GraphicsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest bitmap side this layer makes; cairo's own coordinates end not
// far beyond.
constexpr int32_t kMaxBitmapSide = 32767;

}  // namespace korvi::graphics
