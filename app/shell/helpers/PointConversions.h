// Points in whole units, as pointer positions are sent.
#pragma once

#include <cstdint>

namespace korvi {

struct IntPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const IntPoint&, const IntPoint&) = default;
};

struct PointConversions {
  // Each coordinate truncated toward zero. A coordinate outside the 32-bit
  // range is held at the nearest end of it and not-a-number becomes 0, so no
  // input gives an undefined conversion.
  static IntPoint ToIntPoint(double x, double y);
};

}  // namespace korvi
