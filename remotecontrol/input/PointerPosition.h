// A pointer position in remote pixels, as the pointer operations take it.
#pragma once

#include <cstdint>

namespace korvi {

struct PointerPosition {
  int32_t X = 0;
  int32_t Y = 0;

  PointerPosition() = default;
  PointerPosition(int32_t x, int32_t y) : X(x), Y(y) {}
  bool operator==(const PointerPosition&) const = default;
};

}  // namespace korvi
