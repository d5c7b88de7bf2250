// The pixel layout a screen sink wants decoded pixels in: the low 16 bits name
// the pixel writer, bit 28 asks the writer for its other byte order.
#pragma once

#include <cstdint>

namespace korvi {

using PixelFormatCode = int32_t;

namespace pixel_format {
constexpr PixelFormatCode kWriterMask = 0xFFFF;
constexpr PixelFormatCode kByteOrderFlag = 0x10000000;

// The writer numbers of the low 16 bits.
constexpr int32_t kWriter16 = 1;
constexpr int32_t kWriter16Also = 2;
constexpr int32_t kWriter24 = 3;
constexpr int32_t kWriter32 = 4;
constexpr int32_t kWriterXrgb32 = 8;
// Not a host's: the 32-bit number made opaque, as a screen bitmap stores it.
constexpr int32_t kWriterOpaque32 = 9;

// What the app's frame buffer answers: two-byte pixels swapped, three- and
// four-byte hosts as 32-bit pixels stored 0, R, G, B.
constexpr PixelFormatCode kApp16 = kByteOrderFlag | kWriter16;
constexpr PixelFormatCode kApp32 = kByteOrderFlag | kWriter32;
}  // namespace pixel_format

}  // namespace korvi
