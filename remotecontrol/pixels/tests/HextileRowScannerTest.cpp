/*
 * Checks that a Hextile rectangle decoded in rows of tiles, as its bytes arrive, gives the same
 * pixels as one decoded in a single call. A seeded generator builds the tile bytes and one helper
 * decodes them whole for reference. Another collects them piece by piece, asks the scanner how
 * many tile rows are complete, decodes just those bytes and then drops them. The colours live
 * outside that loop, because a tile may inherit from a row decoded in an earlier step. The
 * remaining tests pin the byte at which a row becomes whole, and the empty rectangle.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "remotecontrol/pixels/HextileDecoder.h"
#include "remotecontrol/pixels/HextileRowScanner.h"
#include "testsupport/HostScreenStream.h"

namespace korvi {
namespace {

// Tiles of every kind over a rectangle whose last tile column and row are
// partial, with tiles that inherit their colours from the tile before, at
// host pixels of `bytes`.
std::vector<uint8_t> MixedTiles(int32_t width, int32_t height, int32_t bytes, uint32_t seed) {
  std::mt19937 random(seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  // Three-byte and four-byte pixels share the 24-bit mask, so the top byte of a four-byte pixel is
  // zero.
  const uint32_t mask = bytes == 2 ? 0xFFFF : 0xFFFFFF;
  HextileWriter tiles(bytes);
  for (int32_t y = 0; y < height; y += 16) {
    const int32_t h = std::min(16, height - y);
    for (int32_t x = 0; x < width; x += 16) {
      const int32_t w = std::min(16, width - x);
      std::vector<HextileWriter::Subrect> list(1 + below(5));
      for (auto& s : list) {
        // The position is drawn first and the size from what is left, so a subrectangle stays
        // inside its tile. In a tile 2 wide, x = 1 leaves only width 1. The argument of below() is
        // at least 1, so its modulo is defined.
        s.x = static_cast<int32_t>(below(static_cast<uint32_t>(w)));
        s.y = static_cast<int32_t>(below(static_cast<uint32_t>(h)));
        s.width = 1 + static_cast<int32_t>(below(static_cast<uint32_t>(w - s.x)));
        s.height = 1 + static_cast<int32_t>(below(static_cast<uint32_t>(h - s.y)));
        s.pixel = random() & mask;
      }
      switch (below(6)) {
        case 0: tiles.Solid(random() & mask); break;
        case 1: tiles.Mask(0); break;  // the background before
        case 2: tiles.Subrects(random() & mask, random() & mask, list); break;
        case 3: tiles.ColouredSubrects(random() & mask, list); break;
        case 4: {
          // Subrectangles in the foreground before.
          tiles.Mask(hextile_mask::kSubrects).Mask(static_cast<uint8_t>(list.size()));
          for (const auto& s : list) {
            // Position and size take a nibble per value, with sizes stored less one so that 16
            // fits. A 4 x 2 subrectangle at (3, 5) becomes 0x35, 0x31.
            tiles.Mask(static_cast<uint8_t>(s.x * 16 + s.y)).Mask(static_cast<uint8_t>((s.width - 1) * 16 + s.height - 1));
          }
          break;
        }
        default: {
          std::vector<uint32_t> pixels(static_cast<std::size_t>(w * h));
          for (auto& p : pixels) p = random() & mask;
          tiles.Raw(pixels);
        }
      }
    }
  }
  return tiles.Bytes();
}

std::vector<uint8_t> DecodeWhole(const std::vector<uint8_t>& tiles, int32_t width, int32_t height, int32_t bytes) {
  HextileDecoder decoder(1, 3, 4);
  std::vector<uint8_t> out = decoder.AllocBuffer(width, height, bytes);
  ByteReader in(tiles);
  decoder.DecodeRect(bytes, in, out, ScreenRect(0, 0, width, height), false);
  return out;
}

// Feeds the tiles in pieces of `piece` bytes, decoding whole rows as the
// scanner finds them, with colours carried from row to row.
std::vector<uint8_t> DecodeInPieces(const std::vector<uint8_t>& tiles, int32_t width, int32_t height, int32_t bytes,
                                    std::size_t piece) {
  HextileDecoder decoder(1, 3, 4);
  HextileRowScanner scanner(width, height, bytes);
  HextileColours colours;
  std::vector<uint8_t> out = decoder.AllocBuffer(width, height, bytes);
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes);
  // Begins at the first byte of the first row not yet decoded; an unfinished row stays here until
  // later pieces complete it.
  std::vector<uint8_t> pending;
  int32_t row = 0;
  for (std::size_t at = 0; at < tiles.size(); at += piece) {
    pending.insert(pending.end(), tiles.begin() + static_cast<std::ptrdiff_t>(at),
                   tiles.begin() + static_cast<std::ptrdiff_t>(std::min(tiles.size(), at + piece)));
    const HextileRowScanner::Rows rows = scanner.WholeRows(pending);
    if (rows.count == 0) continue;
    const int32_t top = row * 16;
    // The last row of tiles may be cut short: with height 40 and row 2, top is 32 and bottom is
    // 40, not 48.
    const int32_t bottom = std::min(height, top + rows.count * 16);
    ByteReader in(std::span<const uint8_t>(pending).first(rows.bytes));
    // The output starts at the row's first line, which is why the rectangle below has y = 0. At 50
    // pixels of 4 bytes, top = 16 skips 3200 bytes.
    const auto part = std::span<uint8_t>(out).subspan(static_cast<std::size_t>(top) * stride);
    decoder.DecodeRect(bytes, in, part, ScreenRect(0, 0, width, bottom - top), false, &colours);
    EXPECT_EQ(in.Remaining(), 0u) << "a whole row ends where the scanner said";
    // Goes together with the erase below: the next WholeRows call gets a buffer that begins at the
    // following row.
    scanner.Take();
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(rows.bytes));
    row += rows.count;
  }
  EXPECT_EQ(scanner.RowsLeft(), 0);
  EXPECT_TRUE(pending.empty());
  return out;
}

TEST(HextileRowScanner, RowsDecodedAsTheyArriveMatchTheWholeRectangle) {
  struct Case {
    int32_t width, height, bytes;
  };
  // 50 x 40 ends in tiles 2 wide and 8 high, 7 x 33 in a row one pixel high, and 200 x 5 is a
  // single row of 13 tiles.
  const Case cases[] = {{50, 40, 4}, {50, 40, 3}, {50, 40, 2}, {16, 16, 4}, {7, 33, 4}, {200, 5, 4}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> tiles = MixedTiles(c.width, c.height, c.bytes, 7);
    const std::vector<uint8_t> whole = DecodeWhole(tiles, c.width, c.height, c.bytes);
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{240}, tiles.size()}) {
      EXPECT_EQ(DecodeInPieces(tiles, c.width, c.height, c.bytes, piece), whole)
          << c.width << " x " << c.height << " at " << c.bytes << " bytes, pieces of " << piece;
    }
  }
}

TEST(HextileRowScanner, ARowIsWholeOnlyWithItsLastByte) {
  HextileWriter tiles(4);
  // Two rows of two tiles (20 x 20): a raw 16 x 16, a raw 4 x 16, a solid
  // and subrectangles.
  tiles.Raw(std::vector<uint32_t>(256, 1)).Raw(std::vector<uint32_t>(64, 2));
  // Measured before the second row is written, so it is the exact length of the first.
  const std::size_t firstRow = tiles.Bytes().size();
  const HextileWriter::Subrect one[] = {{0, 0, 2, 2, 0}};
  tiles.Solid(3).Subrects(4, 5, one);
  const std::vector<uint8_t> bytes = tiles.Bytes();
  HextileRowScanner scanner(20, 20, 4);
  for (std::size_t have = 0; have <= bytes.size(); ++have) {
    // Without Take, the count starts from the first row at each call, so the full buffer gives 2
    // rather than 1.
    const auto rows = scanner.WholeRows(std::span<const uint8_t>(bytes).first(have));
    const int32_t expected = have < firstRow ? 0 : have < bytes.size() ? 1 : 2;
    ASSERT_EQ(rows.count, expected) << have << " bytes";
    // The byte count stops at the end of the last whole row, even when part of the next row is
    // already there.
    EXPECT_EQ(rows.bytes, expected == 0 ? 0 : expected == 1 ? firstRow : bytes.size());
  }
}

TEST(HextileRowScanner, EmptyRectanglesHaveNoRows) {
  HextileRowScanner none(0, 0, 4);
  EXPECT_EQ(none.RowsLeft(), 0);
  EXPECT_EQ(none.WholeRows({}).count, 0);
}

}  // namespace
}  // namespace korvi
