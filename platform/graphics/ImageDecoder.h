// Decodes a compressed image from the host, PNG or JPEG, told apart by their
// signatures. The image's size is read from its header and checked against the
// caller's limits before any pixel memory is taken.
#pragma once

#include <cstdint>
#include <span>

#include "platform/graphics/Image.h"

namespace korvi::graphics {

struct ImageDecodeLimits {
  int32_t MaxWidth = kMaxBitmapSide;
  int32_t MaxHeight = kMaxBitmapSide;
  int64_t MaxPixels = int64_t{4096} * 4096;
};

// An image with premultiplied alpha (opaque for JPEG). A broken, truncated,
// unknown or oversized image fails with GraphicsError saying why.
Image DecodeImage(std::span<const uint8_t> bytes, const ImageDecodeLimits& limits);

}  // namespace korvi::graphics
