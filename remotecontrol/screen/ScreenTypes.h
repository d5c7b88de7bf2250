// The small value types that cross the seam between the host-stream readers
// and the screen: rectangles, points and text cells.
#pragma once

#include <cstdint>

namespace korvi {

// A rectangle with exclusive right and bottom edges. Width and Height are not
// clamped: a right edge left of the left edge gives a negative width.
struct ScreenRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  constexpr ScreenRect() = default;
  constexpr ScreenRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
      : Left(left), Top(top), Right(right), Bottom(bottom) {}

  // In 64 bits, so that hostile edges cannot overflow.
  constexpr int64_t Width() const { return int64_t{Right} - Left; }
  constexpr int64_t Height() const { return int64_t{Bottom} - Top; }
  constexpr bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
  int32_t X = 0;
  int32_t Y = 0;

  constexpr ScreenPoint() = default;
  constexpr ScreenPoint(int32_t x, int32_t y) : X(x), Y(y) {}
  constexpr bool operator==(const ScreenPoint&) const = default;
};

// One character cell of a text screen: the character in the host's code page,
// then its attribute byte. Two bytes, no padding.
struct TextCell {
  uint8_t Character = 0;
  uint8_t Attribute = 0;
  constexpr bool operator==(const TextCell&) const = default;
};
static_assert(sizeof(TextCell) == 2);

}  // namespace korvi
