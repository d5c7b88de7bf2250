/*
 * Measures Hextile tiles from their mask and count bytes to learn how many complete tile rows have
 * arrived. WholeRows resumes at the saved position and adds up finished rows, and Take rebases
 * that position once the caller removes those bytes. The two must stay in step, or later offsets
 * point into the wrong tile.
 */
#include "remotecontrol/pixels/HextileRowScanner.h"

#include <algorithm>

#include "remotecontrol/pixels/HextileDecoder.h"

namespace korvi {

HextileRowScanner::HextileRowScanner(int32_t width, int32_t height, int32_t hostBytesPerPixel)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      hostBytes_(static_cast<std::size_t>(std::clamp(hostBytesPerPixel, 2, 4))),
      tileRows_((height_ + kHextileTileSide - 1) / kHextileTileSide) {}

std::size_t HextileRowScanner::TileBytes(std::span<const uint8_t> pending, std::size_t at, int32_t tileWidth,
                                         int32_t tileHeight) const {
  // The same reading order as the decoder's: mask, then either raw pixels, or
  // background, foreground and the subrectangle list.
  if (at >= pending.size()) return 0;
  // With 4-byte pixels, mask 26 and a count of 3, the tile takes 1 + 4 + 1 + 3 * 6 = 24 bytes.
  const uint8_t mask = pending[at];
  std::size_t bytes = 1;
  if ((mask & hextile_mask::kRaw) != 0) {
    bytes += static_cast<std::size_t>(tileWidth) * static_cast<std::size_t>(tileHeight) * hostBytes_;
  } else {
    if ((mask & hextile_mask::kBackground) != 0) bytes += hostBytes_;
    if ((mask & hextile_mask::kForeground) != 0) bytes += hostBytes_;
    if ((mask & hextile_mask::kSubrects) != 0) {
      // The count byte itself may not have arrived yet.
      if (pending.size() - at <= bytes) return 0;
      const std::size_t count = pending[at + bytes];
      const std::size_t entryBytes = 2 + ((mask & hextile_mask::kColouredSubrects) != 0 ? hostBytes_ : 0);
      bytes += 1 + count * entryBytes;
    }
  }
  return pending.size() - at >= bytes ? bytes : 0;
}

HextileRowScanner::Rows HextileRowScanner::WholeRows(std::span<const uint8_t> pending) {
  const int32_t tilesPerRow = (width_ + kHextileTileSide - 1) / kHextileTileSide;
  for (int32_t row = taken_ + whole_.count; row < tileRows_; ++row) {
    const int32_t tileHeight = std::min(kHextileTileSide, height_ - row * kHextileTileSide);
    while (tilesScanned_ < tilesPerRow) {
      const int32_t tileWidth = std::min(kHextileTileSide, width_ - tilesScanned_ * kHextileTileSide);
      const std::size_t bytes = TileBytes(pending, scanned_, tileWidth, tileHeight);
      // Tiles already measured stay counted; only the incomplete one is measured again next time.
      if (bytes == 0) return whole_;
      scanned_ += bytes;
      ++tilesScanned_;
    }
    whole_ = Rows{scanned_, whole_.count + 1};
    tilesScanned_ = 0;
  }
  return whole_;
}

void HextileRowScanner::Take() {
  taken_ += whole_.count;
  // Leaves the tiles measured beyond the last whole row: 130 scanned with 100 taken becomes 30,
  // and tilesScanned_ still holds.
  scanned_ -= whole_.bytes;
  whole_ = Rows{};
}

}  // namespace korvi
