// Readers of the host's pixels: 2, 3 or 4 little-endian bytes to a number.
// Stateless; one of each serves any number of decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

class PixelReader16 final : public IPixelReader {
 public:
  uint32_t ReadPixelAt(const uint8_t* pixel) const override;
  uint32_t AdjustPixel(uint32_t value, bool swap) const override;
  int32_t BytesPerPixel() const override { return 2; }
};

class PixelReader24 final : public IPixelReader {
 public:
  uint32_t ReadPixelAt(const uint8_t* pixel) const override;
  // Three-byte pixels have no swap.
  uint32_t AdjustPixel(uint32_t value, bool) const override { return value; }
  int32_t BytesPerPixel() const override { return 3; }
};

class PixelReader32 final : public IPixelReader {
 public:
  uint32_t ReadPixelAt(const uint8_t* pixel) const override;
  uint32_t AdjustPixel(uint32_t value, bool swap) const override;
  int32_t BytesPerPixel() const override { return 4; }
};

}  // namespace korvi
