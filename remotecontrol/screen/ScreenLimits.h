// Bounds on what the host may describe. Every size the host sends is checked
// against one of these before anything is allocated or written.
#pragma once

#include <cstdint>

namespace korvi::screen_limits {

// The largest desktop side in pixels; wider or taller desktops are refused.
constexpr int32_t kMaxDesktopSide = 16384;
// The largest pixel the host may use, in bytes (32 bits).
constexpr int32_t kMaxBytesPerPixel = 4;
// The desktop's own pixel bytes at most: 16384 x 16384 x 4 = 1 GiB.
constexpr int64_t kMaxDesktopBytes = int64_t{kMaxDesktopSide} * kMaxDesktopSide * kMaxBytesPerPixel;
// An update payload may exceed the desktop's pixel bytes by the Hextile
// overhead (a mask byte per 16 x 16 tile, and subrectangle lists that can run
// to 1.5 times a tile's raw size) and by an image format's headers; one
// payload is at most twice the desktop's pixel bytes plus this margin.
constexpr int64_t kPayloadMarginBytes = 1024 * 1024;
constexpr int64_t kPayloadDesktopFactor = 2;
// The most monitors one layout message may list.
constexpr uint32_t kMaxMonitors = 64;
// The largest cursor side in pixels, and the widest mask and colour rows.
constexpr int32_t kMaxCursorSide = 256;
constexpr int32_t kMaxCursorStride = kMaxCursorSide * kMaxBytesPerPixel;

// A text screen has 1 to 160 columns and 1 to 160 rows.
constexpr int32_t kMaxTextColumns = 160;
constexpr int32_t kMaxTextRows = 160;
// WriteText writes at most this many characters.
constexpr int32_t kMaxTextWriteCharacters = 80;

}  // namespace korvi::screen_limits
