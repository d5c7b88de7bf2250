// The decoder against a plain pixel-by-pixel decoding of the same tiles, for
// every writer the factory makes, every host pixel size and both swap
// settings, over rectangles whose edges cut tiles short. The tile streams are
// random but fixed (a seeded generator), with every mask bit combination.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "remotecontrol/pixels/HextileDecoder.h"
#include "remotecontrol/pixels/HextileNibbles.h"
#include "remotecontrol/pixels/PixelWriterFactory.h"

namespace korvi {
namespace {

// A tile stream for a width x height rectangle of `bytesPerPixel` host pixels.
std::vector<uint8_t> RandomTiles(std::mt19937& random, int32_t width, int32_t height, int32_t bytesPerPixel) {
  std::vector<uint8_t> bytes;
  auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
  auto pixel = [&] {
    for (int32_t i = 0; i < bytesPerPixel; ++i) bytes.push_back(byte());
  };
  for (int32_t y = 0; y < height; y += kHextileTileSide) {
    const int32_t th = std::min(kHextileTileSide, height - y);
    for (int32_t x = 0; x < width; x += kHextileTileSide) {
      const int32_t tw = std::min(kHextileTileSide, width - x);
      // The values 0 to 31 cover the five mask bits in any mix, including raw together with bits
      // that it overrides.
      const auto mask = static_cast<uint8_t>(random() % 32);
      bytes.push_back(mask);
      if ((mask & hextile_mask::kRaw) != 0) {
        for (int32_t i = 0; i < tw * th; ++i) pixel();
        // A raw tile ends after its pixels whatever other bits are set, so nothing may be appended
        // for them.
        continue;
      }
      if ((mask & hextile_mask::kBackground) != 0) pixel();
      if ((mask & hextile_mask::kForeground) != 0) pixel();
      // Without the subrectangle bit there is no count byte, and the coloured bit then has no
      // effect.
      if ((mask & hextile_mask::kSubrects) == 0) continue;
      // Gives 0 to 5, so a count byte of zero with nothing after it also occurs.
      const auto count = static_cast<uint8_t>(random() % 6);
      bytes.push_back(count);
      for (uint8_t i = 0; i < count; ++i) {
        if ((mask & hextile_mask::kColouredSubrects) != 0) pixel();
        const auto left = static_cast<int32_t>(random() % static_cast<uint32_t>(tw));
        const auto top = static_cast<int32_t>(random() % static_cast<uint32_t>(th));
        // Keeps the subrectangle inside its tile, as the decoder refuses others: with tw 5 and
        // left 3 the width is 1 or 2, ending at column 5 at most.
        const auto w = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(tw - left));
        const auto h = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(th - top));
        bytes.push_back(hextile_nibbles::PackXY(left, top));
        bytes.push_back(hextile_nibbles::PackWH(w, h));
      }
    }
  }
  return bytes;
}

// The tiles decoded one pixel at a time through the checked pixel calls.
std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t>& tiles, int32_t width, int32_t height,
                                     const IPixelReader& reader, const IPixelWriter& writer, bool swap) {
  const auto inBytes = static_cast<std::size_t>(reader.BytesPerPixel());
  const auto outBytes = static_cast<std::size_t>(writer.BytesPerPixel());
  std::vector<uint8_t> out(static_cast<std::size_t>(width * height) * outBytes);
  std::size_t at = 0;
  // Reads the next pixel and moves past it. Raw pixels pass false and keep their value;
  // background, foreground and subrectangle pixels are adjusted for the swap.
  auto colour = [&](bool adjust) {
    const uint32_t value = reader.ReadPixel(tiles, at);
    at += inBytes;
    return adjust ? reader.AdjustPixel(value, swap) : value;
  };
  // Coordinates are those of the whole rectangle, so callers add the tile's origin. Later fills
  // paint over earlier ones.
  auto fill = [&](uint32_t value, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    for (int32_t y = y0; y < y0 + h; ++y) {
      for (int32_t x = x0; x < x0 + w; ++x) writer.WritePixel(value, out, static_cast<std::size_t>(y * width + x) * outBytes);
    }
  };
  // Declared outside the tile loops because both colours carry over from tile to tile, starting
  // from zero for each rectangle.
  uint32_t background = 0;
  uint32_t foreground = 0;
  for (int32_t ty = 0; ty < height; ty += kHextileTileSide) {
    const int32_t th = std::min(kHextileTileSide, height - ty);
    for (int32_t tx = 0; tx < width; tx += kHextileTileSide) {
      const int32_t tw = std::min(kHextileTileSide, width - tx);
      const uint8_t mask = tiles.at(at++);
      if ((mask & hextile_mask::kRaw) != 0) {
        for (int32_t y = 0; y < th; ++y) {
          for (int32_t x = 0; x < tw; ++x) fill(colour(false), tx + x, ty + y, 1, 1);
        }
        continue;
      }
      if ((mask & hextile_mask::kBackground) != 0) background = colour(true);
      // The background covers the whole tile even when its bit is clear, and has to go down before
      // the subrectangles drawn over it.
      fill(background, tx, ty, tw, th);
      if ((mask & hextile_mask::kForeground) != 0) foreground = colour(true);
      if ((mask & hextile_mask::kSubrects) == 0) continue;
      const uint8_t count = tiles.at(at++);
      for (uint8_t i = 0; i < count; ++i) {
        const uint32_t value = (mask & hextile_mask::kColouredSubrects) != 0 ? colour(true) : foreground;
        // Colour, position and size are read in separate statements because each moves `at`, and
        // C++ does not fix the order in which function arguments are evaluated.
        const uint8_t xy = tiles.at(at++);
        const uint8_t wh = tiles.at(at++);
        using namespace hextile_nibbles;
        fill(value, tx + UnpackX(xy), ty + UnpackY(xy), UnpackW(wh), UnpackH(wh));
      }
    }
  }
  // Shows that the generator and this decoding agree on the stream's layout; otherwise the
  // expected pixels would mean nothing.
  EXPECT_EQ(at, tiles.size());
  return out;
}

TEST(HextileReferenceTest, EveryWriterAndHostSizeMatchesPixelByPixelDecoding) {
  // Each writer number comes without and with bit 28. For 3 and 8 the two codes store alike, as
  // PixelWriter24 ignores the flag and PixelWriterXrgb32 starts with it set.
  const PixelFormatCode formats[] = {1, 0x10000001, 3, 0x10000003, 4, 0x10000004, 8, 0x10000008};
  struct Size {
    int32_t width, height;
  };
  // Whole tiles, cut tiles on either edge, one pixel, one row and one column.
  const Size sizes[] = {{32, 32}, {37, 21}, {1, 1}, {50, 1}, {1, 40}, {17, 33}};
  const PixelReader16 r16;
  const PixelReader24 r24;
  const PixelReader32 r32;
  const IPixelReader* readers[] = {&r16, &r24, &r32};
  // The C++ standard fixes the output of mt19937 for a given seed, and the draws use % instead of
  // a library distribution, so the streams do not depend on the standard library.
  std::mt19937 random(20261217);
  for (const PixelFormatCode format : formats) {
    // The same format for all three host sizes, so that one reference writer serves every reader.
    HextileDecoder decoder(format, format, format);
    const auto writer = PixelWriterFactory::Create(format);
    for (const IPixelReader* reader : readers) {
      const int32_t b = reader->BytesPerPixel();
      for (const Size& size : sizes) {
        for (const bool swap : {false, true}) {
          // One generator runs through all loops, so each of the 8 * 3 * 6 * 2 = 288 combinations
          // gets its own stream, and reordering the loops would change which stream each one gets.
          const std::vector<uint8_t> tiles = RandomTiles(random, size.width, size.height, b);
          const std::vector<uint8_t> expected = ReferenceDecode(tiles, size.width, size.height, *reader, *writer, swap);
          // Output that held other bytes before ends the same: every byte is written.
          for (const uint8_t before : {uint8_t{0x00}, uint8_t{0xEE}}) {
            std::vector<uint8_t> out(expected.size(), before);
            ByteReader in(tiles);
            decoder.DecodeRect(b, in, out, ScreenRect(0, 0, size.width, size.height), swap);
            EXPECT_EQ(in.Remaining(), 0u);
            EXPECT_EQ(out, expected) << "format 0x" << std::hex << format << std::dec << ", " << b << " bytes, "
                                     << size.width << " x " << size.height << ", swap " << swap << ", before "
                                     << int{before};
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvi
