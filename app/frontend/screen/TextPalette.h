// The 16 colours of a text-mode screen, indexed by the four bits of a cell's
// attribute: the low four bits the foreground, the high four the background.
#pragma once

#include <array>
#include <cstdint>

#include "platform/graphics/GraphicsTypes.h"

namespace korvi {

struct PaletteEntry {
  uint8_t Red, Green, Blue;
};

// Index 6 is (170, 170, 0), not the brown (170, 85, 0) some consoles show.
constexpr std::array<PaletteEntry, 16> kTextPalette = {{
    {0, 0, 0}, {0, 0, 170}, {0, 170, 0}, {0, 170, 170},
    {170, 0, 0}, {170, 0, 170}, {170, 170, 0}, {170, 170, 170},
    {85, 85, 85}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255},
    {255, 0, 0}, {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
}};

constexpr graphics::Color PaletteColor(int index) {
  const PaletteEntry& e = kTextPalette[std::size_t(index & 0x0F)];
  return graphics::ColorFromBytes(e.Red, e.Green, e.Blue);
}

}  // namespace korvi
