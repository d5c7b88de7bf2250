/*
 * Checks that a whole pixel fits before the size-specific, unchecked load runs.
 */
#include "remotecontrol/pixels/PixelReader.h"

#include <fmt/format.h>

#include "foundation/core/KorviError.h"

namespace korvi {

uint32_t IPixelReader::ReadPixel(std::span<const uint8_t> bytes, std::size_t offset) const {
  const auto size = static_cast<std::size_t>(BytesPerPixel());
  // Subtracting after the first test cannot wrap, whereas offset + size could.
  if (offset > bytes.size() || bytes.size() - offset < size) {
    throw EndOfDataError(fmt::format("pixel of {0} bytes at offset {1} of {2}", size, offset, bytes.size()));
  }
  return ReadPixelAt(bytes.data() + offset);
}

}  // namespace korvi
