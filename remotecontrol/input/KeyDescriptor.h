// A key record of the remote-control library: a code, its modifiers and four
// further values. Codes below 0xE000 are characters; codes whose high byte is
// 0xE0, 0xE1 or 0xE2 are special keys.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/KorviError.h"

namespace korvi {

struct KeyDescriptor {
  uint16_t Code = 0;
  uint16_t Modifiers = 0;
  uint16_t Value1 = 0;
  uint16_t Value2 = 0;
  uint16_t Value3 = 0;
  uint16_t Value4 = 0;

  KeyDescriptor() = default;
  // Takes values[0..3]; fewer than four values throw InvalidArgumentError.
  KeyDescriptor(uint16_t code, uint16_t modifiers, std::span<const uint16_t> values) : Code(code), Modifiers(modifiers) {
    if (values.size() < 4) throw InvalidArgumentError("a key record needs four values");
    Value1 = values[0];
    Value2 = values[1];
    Value3 = values[2];
    Value4 = values[3];
  }

  bool IsCharacter() const { return Code < 0xE000; }
  bool IsSpecialKey() const {
    const int high = Code >> 8;
    return high == 0xE0 || high == 0xE1 || high == 0xE2;
  }
};

}  // namespace korvi
