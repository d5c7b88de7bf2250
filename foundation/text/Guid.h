// A 16-byte identifier in its field form: one 32-bit group, two 16-bit groups
// and eight single bytes. How the groups are laid out in bytes is up to the
// format that carries it.
#pragma once

#include <array>
#include <cstdint>

namespace korvi {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  bool IsEmpty() const { return *this == Guid{}; }
  friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace korvi
