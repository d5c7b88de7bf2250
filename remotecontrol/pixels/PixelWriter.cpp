/*
 * Bounds-checks a single pixel before the size-specific, unchecked store runs.
 */
#include "remotecontrol/pixels/PixelWriter.h"

#include <fmt/format.h>

#include "foundation/core/KorviError.h"

namespace korvi {

void IPixelWriter::WritePixel(uint32_t value, std::span<uint8_t> out, std::size_t offset) const {
  const auto size = static_cast<std::size_t>(BytesPerPixel());
  // For 4-byte pixels and 10 bytes of output, offset 6 passes and 7 throws.
  if (offset > out.size() || out.size() - offset < size) {
    throw InvalidArgumentError(fmt::format("pixel of {0} bytes at offset {1} of {2}", size, offset, out.size()));
  }
  EncodePixel(value, out.data() + offset);
}

}  // namespace korvi
