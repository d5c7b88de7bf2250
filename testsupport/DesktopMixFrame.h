// A realistic full-desktop Hextile update for measuring the screen path: tiles
// drawn from a fixed seed in the mix a working desktop sends (about 65% solid,
// 20% background and foreground with subrectangles, 10% coloured
// subrectangles, 5% raw tiles of noise, which a deflater cannot shrink), so a
// 1920 x 1080 frame is about 517 KB that deflates only about 1.23 : 1.
#pragma once

#include <cstdint>
#include <vector>

#include "testsupport/HostScreenStream.h"

namespace korvi {

struct DesktopMix {
  int32_t width = 1920;
  int32_t height = 1080;
  uint32_t seed = 20261217;
};

class DesktopMixFrame {
 public:
  // A Hextile update's payload goes out in messages of at most this many bytes.
  static constexpr std::size_t kPayloadPieceBytes = 8192;
  static constexpr int32_t kHextileEncoding = 5;

  // The tiles of one 32-bit frame, row by row of tiles.
  static std::vector<uint8_t> Tiles(const DesktopMix& mix = {});
  // The stream before the updates: the switch from text mode to graphics and
  // the desktop of the mix's size at 32 bits.
  static HostScreenStream Preamble(const DesktopMix& mix = {});
  // One whole-desktop update of `tiles` in its start and continuation
  // messages, then a flush.
  static HostScreenStream Update(const DesktopMix& mix, const std::vector<uint8_t>& tiles);
  // A screen file: the preamble, then one update.
  static std::vector<uint8_t> ScreenFile(const DesktopMix& mix = {});
};

}  // namespace korvi
