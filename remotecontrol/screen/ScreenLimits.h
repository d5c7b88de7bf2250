// Bounds on what the host may describe. Every size the host sends is checked
// against one of these before anything is allocated or written.
#pragma once

#include <cstdint>

namespace korvi::screen_limits {

// The largest desktop side in pixels; wider or taller desktops are refused.
constexpr int32_t kMaxDesktopSide = 16384;
// The largest pixel the host may use, in bytes (32 bits).
constexpr int32_t kMaxBytesPerPixel = 4;
// The screen keeps every desktop at 4 bytes a pixel, whatever the host's.
constexpr int32_t kScreenBytesPerPixel = 4;
// The budget of a desktop's pixels as the screen keeps them: 256 MiB, room
// for an 8K desktop (7680 x 4320) twice over, or 8192 x 8192. A desktop whose
// pixels would take more is refused when announced, before anything is
// allocated, so a few bytes from a host never make the client hold
// gigabytes; everything else the screen holds is bounded by this too.
constexpr int64_t kMaxDesktopBytes = int64_t{256} * 1024 * 1024;
// An update payload may exceed the desktop's pixel bytes by the Hextile
// overhead (a mask byte per 16 x 16 tile, and subrectangle lists that can run
// to 1.5 times a tile's raw size); one Hextile payload is at most twice the
// desktop's pixel bytes plus this margin. Its bytes are kept only up to the
// graphics reader's kRedrawableBytes; past that they are let go of as its tile
// rows are drawn, so what is held at a time is a tile row or two.
constexpr int64_t kPayloadMarginBytes = 1024 * 1024;
constexpr int64_t kPayloadDesktopFactor = 2;
// An image update (PNG, JPEG) is held whole until it is decoded, so its
// payload is bounded well below the desktop's raw pixels: a quarter of them,
// plus the margin for a small desktop's headers. Compressed images of screens
// are far smaller than this.
constexpr int64_t kImagePayloadDesktopDivisor = 4;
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
