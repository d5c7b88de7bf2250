// A Hextile subrectangle's position and size, each packed into one byte of
// two nibbles: xy = x * 16 + y, wh = (w - 1) * 16 + (h - 1).
#pragma once

#include <cstdint>

namespace korvi::hextile_nibbles {

constexpr uint8_t PackXY(int32_t x, int32_t y) { return static_cast<uint8_t>(x * 16 + y); }
constexpr uint8_t PackWH(int32_t w, int32_t h) { return static_cast<uint8_t>((w - 1) * 16 + (h - 1)); }
constexpr int32_t UnpackX(uint8_t b) { return b / 16; }
constexpr int32_t UnpackY(uint8_t b) { return b & 15; }
constexpr int32_t UnpackW(uint8_t b) { return b / 16 + 1; }
constexpr int32_t UnpackH(uint8_t b) { return (b & 15) + 1; }

}  // namespace korvi::hextile_nibbles
