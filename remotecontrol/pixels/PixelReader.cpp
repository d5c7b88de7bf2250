#include "remotecontrol/pixels/PixelReader.h"

#include <fmt/format.h>

#include "foundation/core/KorviError.h"
#include "remotecontrol/pixels/ByteOrder.h"

namespace korvi {

uint32_t IPixelReader::ReadPixel(std::span<const uint8_t> bytes, std::size_t offset) const {
  const auto size = static_cast<std::size_t>(BytesPerPixel());
  if (offset > bytes.size() || bytes.size() - offset < size) {
    throw EndOfDataError(fmt::format("pixel of {0} bytes at offset {1} of {2}", size, offset, bytes.size()));
  }
  return ReadPixelAt(bytes.data() + offset);
}

uint32_t PixelReader16::ReadPixelAt(const uint8_t* pixel) const { return byte_order::Load16(pixel); }
uint32_t PixelReader16::AdjustPixel(uint32_t value, bool swap) const {
  return swap ? byte_order::Swap16(static_cast<uint16_t>(value)) : value;
}

uint32_t PixelReader24::ReadPixelAt(const uint8_t* pixel) const { return byte_order::Load24(pixel); }

uint32_t PixelReader32::ReadPixelAt(const uint8_t* pixel) const { return byte_order::Load32(pixel); }
uint32_t PixelReader32::AdjustPixel(uint32_t value, bool swap) const {
  return swap ? byte_order::Swap32(value) : value;
}

}  // namespace korvi
