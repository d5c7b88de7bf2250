/*
 * Builds the bytes of a one-bit arrow cursor at compile time and hands them out as a CursorShape.
 * MakeData turns the character drawing into an AND mask followed by colour bits.
 * DefaultCursorShape copies that table into a new shape whose hotspot, sizes and stride come from
 * the same constants, so the picture and its numbers stay in step.
 */
#include "app/frontend/screen/DefaultCursor.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace korvi {
namespace {

constexpr int kSide = 32;
constexpr int kStride = 4;
constexpr int kTipX = 10;
constexpr int kTipY = 10;

// 'X' black edge, 'o' white fill, '.' the screen shows through.
constexpr std::string_view kArrow[] = {
    "X...........", "XX..........", "XoX.........", "XooX........", "XoooX.......", "XooooX......",
    "XoooooX.....", "XooooooX....", "XoooooooX...", "XooooooooX..", "XoooooooooX.", "XooooooXXXXX",
    "XoooXooX....", "XooX.XooX...", "XoX..XooX...", "XX....XooX..", "X.....XooX..", ".......XooX.",
    "........XX..",
};

constexpr std::array<uint8_t, 2 * kSide * kStride> MakeData() {
  std::array<uint8_t, 2 * kSide * kStride> data{};
  // The AND mask starts all ones: everything shows through but the arrow.
  for (int i = 0; i < kSide * kStride; ++i) data[i] = 0xFF;
  int row = 0;
  for (std::string_view line : kArrow) {
    for (int column = 0; column < int(line.size()); ++column) {
      if (line[column] == '.') continue;
      const int x = kTipX + column, y = kTipY + row;
      // The leftmost pixel is the highest bit. The tip at (10, 10) falls in byte 10 * 4 + 10 / 8 =
      // 41, bit 0x80 >> 2 = 0x20.
      const auto bit = uint8_t(0x80 >> (x % 8));
      data[y * kStride + x / 8] &= uint8_t(~bit);
      // An edge pixel leaves its colour bit 0 and comes out black; a fill pixel sets it and comes
      // out white over the cleared mask.
      if (line[column] == 'o') data[kSide * kStride + y * kStride + x / 8] |= bit;
    }
    ++row;
  }
  return data;
}

constexpr std::array<uint8_t, 2 * kSide * kStride> kDefaultCursorData = MakeData();

}  // namespace

CursorShape DefaultCursorShape() {
  CursorShape shape;
  shape.HotspotX = kTipX;
  shape.HotspotY = kTipY;
  shape.Width = kSide;
  shape.Height = kSide;
  shape.MaskStride = kStride;
  shape.Planes = 1;
  shape.BitsPerPixel = 1;
  shape.Data.assign(kDefaultCursorData.begin(), kDefaultCursorData.end());
  return shape;
}

}  // namespace korvi
