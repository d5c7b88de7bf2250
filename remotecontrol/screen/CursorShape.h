// A remote cursor's shape as the graphics reader hands it to the screen.
#pragma once

#include <cstdint>
#include <vector>

namespace korvi {

struct CursorShape {
  int16_t HotspotX = 0;
  int16_t HotspotY = 0;
  int16_t Width = 0;
  int16_t Height = 0;
  // Bytes per row of the mask.
  int16_t MaskStride = 0;
  uint8_t Planes = 0;
  // Of the colour part.
  uint8_t BitsPerPixel = 0;
  // The mask rows first (Height x MaskStride bytes for a colour cursor, twice
  // that for a monochrome one), then the colour rows.
  std::vector<uint8_t> Data;

  bool operator==(const CursorShape&) const = default;
};

// The cursor id that SelectCursor takes as "keep the current cursor".
constexpr int32_t kKeepCurrentCursor = -1;

}  // namespace korvi
