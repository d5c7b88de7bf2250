/*
 * Generates a seeded, desktop-like Hextile load and wraps it in the messages that carry it. Tiles
 * draws the pixels, Preamble prepares the client's screen, and Update cuts a tile buffer into
 * messages; ScreenFile chains the three with one mix. A caller can make the tiles once and send
 * them repeatedly through Update, after a single Preamble.
 */
#include "testsupport/DesktopMixFrame.h"

#include <algorithm>
#include <random>

namespace korvi {
namespace {

constexpr int32_t kTile = 16;

}  // namespace

std::vector<uint8_t> DesktopMixFrame::Tiles(const DesktopMix& mix) {
  // One generator feeds every choice, so adding, removing or moving a draw changes all the tiles
  // after it.
  std::mt19937 random(mix.seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  // Window furniture and text use a handful of colours.
  constexpr uint32_t kPalette[] = {0xF0F0F0, 0xFFFFFF, 0x202020, 0x3366CC, 0xDDDDDD, 0x008000, 0xC0C0C0, 0x1E1E1E};
  auto colour = [&] { return kPalette[below(std::size(kPalette))]; };
  HextileWriter tiles(4);
  std::vector<uint32_t> noise;
  for (int32_t y = 0; y < mix.height; y += kTile) {
    const int32_t h = std::min(kTile, mix.height - y);
    for (int32_t x = 0; x < mix.width; x += kTile) {
      const int32_t w = std::min(kTile, mix.width - x);
      // The thresholds below are percentages: 0 to 64 is solid, 65 to 84 two-colour, 85 to 94
      // coloured, and 95 to 99 raw.
      const uint32_t kind = below(100);
      auto subrects = [&](bool coloured) {
        // From 1 to 12 subrects, each kept inside the tile: in a tile 16 wide, x 10 allows widths
        // 1 to 6. As x stays below w, the divisor passed to below is at least 1.
        std::vector<HextileWriter::Subrect> list(1 + below(12));
        for (auto& s : list) {
          s.x = static_cast<int32_t>(below(static_cast<uint32_t>(w)));
          s.y = static_cast<int32_t>(below(static_cast<uint32_t>(h)));
          s.width = 1 + static_cast<int32_t>(below(static_cast<uint32_t>(w - s.x)));
          s.height = 1 + static_cast<int32_t>(below(static_cast<uint32_t>(h - s.y)));
          s.pixel = coloured ? colour() : 0;
        }
        return list;
      };
      if (kind < 65) {
        tiles.Solid(colour());
      } else if (kind < 85) {
        tiles.Subrects(colour(), colour(), subrects(false));
      } else if (kind < 95) {
        tiles.ColouredSubrects(colour(), subrects(true));
      } else {
        // Photographs and video come through as raw tiles of busy pixels.
        noise.resize(static_cast<std::size_t>(w * h));
        for (uint32_t& pixel : noise) pixel = static_cast<uint32_t>(random()) & 0xFFFFFF;
        tiles.Raw(noise);
      }
    }
  }
  return tiles.Bytes();
}

HostScreenStream DesktopMixFrame::Preamble(const DesktopMix& mix) {
  HostScreenStream out;
  out.TextHeader(3, 80, 25).Status(3).DesktopSize(mix.width, mix.height, 32);
  return out;
}

// The rectangle comes from the mix, so `tiles` must have been made for the same width and height;
// nothing here checks it.
HostScreenStream DesktopMixFrame::Update(const DesktopMix& mix, const std::vector<uint8_t>& tiles) {
  HostScreenStream out;
  const std::span<const uint8_t> payload(tiles);
  const std::size_t first = std::min(payload.size(), kPayloadPieceBytes);
  out.PayloadStart(static_cast<int32_t>(payload.size()), kHextileEncoding, ScreenRect(0, 0, mix.width, mix.height),
                   payload.first(first));
  for (std::size_t at = first; at < payload.size(); at += kPayloadPieceBytes) {
    out.PayloadChunk(payload.subspan(at, std::min(kPayloadPieceBytes, payload.size() - at)));
  }
  out.GraphicsFlush();
  return out;
}

std::vector<uint8_t> DesktopMixFrame::ScreenFile(const DesktopMix& mix) {
  HostScreenStream out = Preamble(mix);
  out.Append(Update(mix, Tiles(mix)).Bytes());
  return out.Bytes();
}

}  // namespace korvi
