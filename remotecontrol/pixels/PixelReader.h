// Readers of the host's pixels: 2, 3 or 4 little-endian bytes to a number.
// Stateless; one of each serves any number of decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "remotecontrol/pixels/ByteOrder.h"

namespace korvi {

class IPixelReader {
 public:
  virtual ~IPixelReader() = default;
  // The pixel at bytes[offset]; a pixel reaching past the end fails with
  // EndOfDataError.
  uint32_t ReadPixel(std::span<const uint8_t> bytes, std::size_t offset) const;
  // The same without the check, for callers that checked a whole block.
  virtual uint32_t ReadPixelAt(const uint8_t* pixel) const = 0;
  // The value byte-swapped when swap is set and this size has a swap.
  virtual uint32_t AdjustPixel(uint32_t value, bool swap) const = 0;
  virtual int32_t BytesPerPixel() const = 0;
};

// Each size also offers its load and swap as static members, for loops that
// chose the size once and make no call per pixel.
class PixelReader16 final : public IPixelReader {
 public:
  static uint32_t Load(const uint8_t* pixel) { return byte_order::Load16(pixel); }
  static uint32_t Adjust(uint32_t value, bool swap) {
    return swap ? byte_order::Swap16(static_cast<uint16_t>(value)) : value;
  }
  uint32_t ReadPixelAt(const uint8_t* pixel) const override { return Load(pixel); }
  uint32_t AdjustPixel(uint32_t value, bool swap) const override { return Adjust(value, swap); }
  int32_t BytesPerPixel() const override { return 2; }
};

class PixelReader24 final : public IPixelReader {
 public:
  static uint32_t Load(const uint8_t* pixel) { return byte_order::Load24(pixel); }
  // Three-byte pixels have no swap.
  static uint32_t Adjust(uint32_t value, bool) { return value; }
  uint32_t ReadPixelAt(const uint8_t* pixel) const override { return Load(pixel); }
  uint32_t AdjustPixel(uint32_t value, bool swap) const override { return Adjust(value, swap); }
  int32_t BytesPerPixel() const override { return 3; }
};

class PixelReader32 final : public IPixelReader {
 public:
  static uint32_t Load(const uint8_t* pixel) { return byte_order::Load32(pixel); }
  static uint32_t Adjust(uint32_t value, bool swap) { return swap ? byte_order::Swap32(value) : value; }
  uint32_t ReadPixelAt(const uint8_t* pixel) const override { return Load(pixel); }
  uint32_t AdjustPixel(uint32_t value, bool swap) const override { return Adjust(value, swap); }
  int32_t BytesPerPixel() const override { return 4; }
};

// A host pixel of `bytes` (2, 3 or 4) bytes, swapped as its size's reader would.
inline uint32_t ReadHostPixel(const uint8_t* pixel, int32_t bytes, bool swap) {
  switch (bytes) {
    case 2: return PixelReader16::Adjust(PixelReader16::Load(pixel), swap);
    case 3: return PixelReader24::Adjust(PixelReader24::Load(pixel), swap);
    default: return PixelReader32::Adjust(PixelReader32::Load(pixel), swap);
  }
}

}  // namespace korvi
