/*
 * Builds small tile streams with HextileWriter, runs them through a HextileDecoder and compares
 * the resulting pixels or the thrown error. The Decode helper takes the path of AllocBuffer,
 * ByteReader and DecodeRect, while the refusal tests make these calls themselves to examine the
 * exception or the output. BandRows plays the part of a screen that receives its rows in bands
 * through DecodeRows. GoogleTest builds a new fixture for each test, so what the decoder remembers
 * can carry over only within one test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/core/KorviError.h"
#include "remotecontrol/compression/HostStreamException.h"
#include "remotecontrol/pixels/HextileDecoder.h"
#include "testsupport/HostScreenStream.h"

namespace korvi {
namespace {

// Host and output pixels of 4 bytes stored as they are (writer 4, no flag),
// so an output pixel reads back as the host's value.
class HextileDecoderTest : public ::testing::Test {
 protected:
  // One format per host pixel size: 2-byte pixels go to writer 1, 3-byte pixels to writer 3 and
  // 4-byte pixels to writer 4.
  HextileDecoder decoder{1, 3, 4};

  // Also checks that the payload is used up to its last byte, so a tile that reads too little
  // fails even when its pixels look right. Reading back takes 4 output bytes per pixel, which
  // suits the 4-byte writer.
  std::vector<uint32_t> Decode(const std::vector<uint8_t>& payload, int32_t width, int32_t height,
                               int32_t bytesPerPixel = 4, bool swap = false) {
    std::vector<uint8_t> out = decoder.AllocBuffer(width, height, bytesPerPixel);
    ByteReader in(payload);
    decoder.DecodeRect(bytesPerPixel, in, out, ScreenRect(0, 0, width, height), swap);
    EXPECT_EQ(in.Remaining(), 0u);
    std::vector<uint32_t> pixels;
    for (std::size_t i = 0; i + 4 <= out.size(); i += 4) {
      pixels.push_back(uint32_t{out[i]} | (uint32_t{out[i + 1]} << 8) | (uint32_t{out[i + 2]} << 16) |
                       (uint32_t{out[i + 3]} << 24));
    }
    return pixels;
  }
};

TEST_F(HextileDecoderTest, TwentySquareIsFourTilesInRowOrder) {
  HextileWriter tiles(4);
  tiles.Solid(0xA).Solid(0xB).Solid(0xC).Solid(0xD);
  const auto pixels = Decode(tiles.Bytes(), 20, 20);
  auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 20 + x)]; };
  // Each tile is sampled at two opposite corners, so a boundary that is off by one shows: (15, 15)
  // must still be the first tile and (16, 16) already the last.
  EXPECT_EQ(at(0, 0), 0xAu);
  EXPECT_EQ(at(15, 15), 0xAu);
  EXPECT_EQ(at(16, 0), 0xBu);   // 4 x 16
  EXPECT_EQ(at(19, 15), 0xBu);
  EXPECT_EQ(at(0, 16), 0xCu);   // 16 x 4
  EXPECT_EQ(at(15, 19), 0xCu);
  EXPECT_EQ(at(16, 16), 0xDu);  // 4 x 4
  EXPECT_EQ(at(19, 19), 0xDu);
}

TEST_F(HextileDecoderTest, MaskZeroTileTakesThePreviousBackground) {
  HextileWriter tiles(4);
  // 32 x 1 makes two tiles of 16 x 1, and the second consists of its mask byte alone.
  tiles.Solid(0x42).Mask(0);
  const auto pixels = Decode(tiles.Bytes(), 32, 1);
  EXPECT_EQ(pixels, std::vector<uint32_t>(32, 0x42));
}

TEST_F(HextileDecoderTest, BackgroundStartsAtZeroInEachCall) {
  HextileWriter first(4);
  first.Solid(0x42);
  // Both streams go through the same decoder, so a background kept from this call would give 0x42
  // below instead of 0.
  Decode(first.Bytes(), 1, 1);
  HextileWriter second(4);
  second.Mask(0);
  EXPECT_EQ(Decode(second.Bytes(), 2, 1), std::vector<uint32_t>(2, 0));
}

TEST_F(HextileDecoderTest, RawWithBackgroundBitReadsOnlyThePixels) {
  HextileWriter tiles(4);
  // The payload holds exactly four pixels after the mask. Reading a background first would shift
  // the pixels by one and run out of data on the last.
  tiles.Mask(hextile_mask::kRaw | hextile_mask::kBackground).Pixel(1).Pixel(2).Pixel(3).Pixel(4);
  EXPECT_EQ(Decode(tiles.Bytes(), 2, 2), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(HextileDecoderTest, SubrectangleBytesPlaceAndSizeTheFill) {
  // xy 0x12, wh 0x34: from (1, 2), 4 wide and 5 high.
  HextileWriter tiles(4);
  // Mask appends one plain byte, so it also serves for the subrectangle count, position and size.
  // The size nibbles are stored less one: 3 and 4 in 0x34 mean 4 and 5.
  tiles.Mask(hextile_mask::kBackground | hextile_mask::kForeground | hextile_mask::kSubrects)
      .Pixel(0)
      .Pixel(7)
      .Mask(1)
      .Mask(0x12)
      .Mask(0x34);
  const auto pixels = Decode(tiles.Bytes(), 8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 5 && y >= 2 && y < 7;
      EXPECT_EQ(pixels[static_cast<std::size_t>(y * 8 + x)], inside ? 7u : 0u) << x << "," << y;
    }
  }
}

TEST_F(HextileDecoderTest, ColouredSubrectanglesUseTheirOwnPixels) {
  HextileWriter tiles(4);
  // The fields are x, y, width, height and pixel. Pixel 5 lands at (0, 0) and 6 at (1, 1), leaving
  // background 9 in the other two places.
  const HextileWriter::Subrect subrects[] = {{0, 0, 1, 1, 5}, {1, 1, 1, 1, 6}};
  tiles.ColouredSubrects(9, subrects);
  EXPECT_EQ(Decode(tiles.Bytes(), 2, 2), (std::vector<uint32_t>{5, 9, 9, 6}));
}

TEST_F(HextileDecoderTest, ForegroundCarriesOverToTheNextTile) {
  HextileWriter tiles(4);
  const HextileWriter::Subrect one[] = {{0, 0, 1, 1}};
  tiles.Subrects(1, 8, one);
  // One subrectangle with no foreground pixel of its own. Position and size 0x00 mean 1 x 1 at the
  // tile's corner, which is pixel 16 of the row, so the 8 must come from the first tile.
  tiles.Mask(hextile_mask::kSubrects).Mask(1).Mask(0x00).Mask(0x00);
  const auto pixels = Decode(tiles.Bytes(), 17, 1);
  EXPECT_EQ(pixels[0], 8u);
  EXPECT_EQ(pixels[1], 1u);
  EXPECT_EQ(pixels[16], 8u);
}

TEST_F(HextileDecoderTest, SwapAdjustsBackgroundButNotRawPixels) {
  HextileWriter solid(4);
  solid.Solid(0x11223344);
  EXPECT_EQ(Decode(solid.Bytes(), 1, 1, 4, true), std::vector<uint32_t>{0x44332211});
  HextileWriter raw(4);
  const uint32_t pixel[] = {0x11223344};
  raw.Raw(pixel);
  EXPECT_EQ(Decode(raw.Bytes(), 1, 1, 4, true), std::vector<uint32_t>{0x11223344});
}

TEST_F(HextileDecoderTest, TheAppFormatStoresZeroRedGreenBlue) {
  HextileDecoder app(pixel_format::kApp16, pixel_format::kApp32, pixel_format::kApp32);
  for (int32_t b : {3, 4}) {
    HextileWriter tiles(b);
    const uint32_t pixels[] = {0x123456, 0xABCDEF};
    tiles.Raw(pixels).Solid(0x010203);
    std::vector<uint8_t> out = app.AllocBuffer(18, 1, b);
    ASSERT_EQ(out.size(), 18u * 4);
    // Tiles of 16 x 1 and 2 x 1; the raw pixels fill the second.
    HextileWriter first(b);
    first.Solid(0x0A0B0C);
    std::vector<uint8_t> payload = first.Bytes();
    // The closing solid tile, a mask byte and one pixel of b bytes, is cut off because an 18 x 1
    // rectangle has room for two tiles only.
    payload.insert(payload.end(), tiles.Bytes().begin(), tiles.Bytes().end() - 1 - b);
    ByteReader all(payload);
    app.DecodeRect(b, all, out, ScreenRect(0, 0, 18, 1), false);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{0, 0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(std::vector<uint8_t>(out.end() - 8, out.end()),
              (std::vector<uint8_t>{0, 0x12, 0x34, 0x56, 0, 0xAB, 0xCD, 0xEF}));
  }
}

TEST_F(HextileDecoderTest, SubrectangleLeavingItsTileIsRefused) {
  struct Case {
    int32_t width, height;
    uint8_t xy, wh;
  };
  // Each lies inside the output but not inside its tile.
  const Case cases[] = {
      {4, 4, 0x30, 0x10},  // x 3, width 2 in a 4-wide tile
      {4, 4, 0x03, 0x01},  // y 3, height 2 in a 4-high tile
      {20, 4, 0xF0, 0x10}, // x 15, width 2 in a 16-wide tile of a wider rectangle
      {4, 20, 0x0F, 0x01}, // y 15, height 2 in a 16-high tile
  };
  // In the third case 15 + 2 = 17 passes the tile's 16 columns but not the rectangle's 20, so a
  // check against the rectangle alone would let the fill spill into the next tile.
  for (const auto& c : cases) {
    HextileWriter tiles(4);
    tiles.Mask(hextile_mask::kSubrects).Mask(1).Mask(c.xy).Mask(c.wh);
    std::vector<uint8_t> out = decoder.AllocBuffer(c.width, c.height, 4);
    ByteReader in(tiles.Bytes());
    EXPECT_THROW(decoder.DecodeRect(4, in, out, ScreenRect(0, 0, c.width, c.height), false), HostStreamException)
        << int{c.xy} << " " << int{c.wh};
  }
}

// The bytes are the host's: data that ends early breaks the host stream's
// format (a host-stream error with its value), whichever tile it ends in.
TEST_F(HextileDecoderTest, TruncatedDataIsAHostStreamErrorAtEveryCut) {
  // A 34 x 2 rectangle: tiles of 16 x 2, 16 x 2 and 2 x 2.
  HextileWriter tiles(3);
  const std::vector<uint32_t> raw(32, 0x010203);
  const HextileWriter::Subrect subrects[] = {{0, 0, 1, 1, 5}, {1, 1, 1, 1, 6}};
  tiles.Raw(raw).Solid(7).ColouredSubrects(9, subrects);
  const std::vector<uint8_t>& full = tiles.Bytes();
  // The uncut stream is included as a control: it has to decode, which shows that the failures at
  // the shorter lengths come from the cut and not from a malformed stream.
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    const std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<uint8_t> out = decoder.AllocBuffer(34, 2, 3);
    ByteReader in(part);
    if (cut == full.size()) {
      decoder.DecodeRect(3, in, out, ScreenRect(0, 0, 34, 2), false);
    } else {
      try {
        decoder.DecodeRect(3, in, out, ScreenRect(0, 0, 34, 2), false);
        ADD_FAILURE() << "no failure at cut " << cut;
      } catch (const HostStreamException& e) {
        EXPECT_EQ(e.HResult(), kHostStreamErrorValue) << cut;
        EXPECT_NE(std::string(e.what()).find("34 x 2 update"), std::string::npos) << e.what();
      }
    }
  }
}

TEST_F(HextileDecoderTest, UnsupportedHostPixelSizeIsRefusedByName) {
  std::vector<uint8_t> out(64);
  // A mask of zero carries no pixel, so this tile is complete whatever the pixel size, and the
  // refusal has to come from the size itself.
  const std::vector<uint8_t> payload = {0};
  for (int32_t b : {0, 1, 5, -2}) {
    ByteReader in(payload);
    try {
      decoder.DecodeRect(b, in, out, ScreenRect(0, 0, 1, 1), false);
      ADD_FAILURE() << b;
    } catch (const HostStreamException& e) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(b)), std::string::npos) << e.what();
    }
  }
}

TEST_F(HextileDecoderTest, RectangleLargerThanTheOutputIsRefusedBeforeWriting) {
  // One byte less than 4 x 4 pixels of 4 bytes need. The 0xEE filling reveals any write made
  // before the refusal.
  std::vector<uint8_t> out(4 * 4 * 4 - 1, 0xEE);
  HextileWriter tiles(4);
  tiles.Solid(1);
  ByteReader in(tiles.Bytes());
  EXPECT_THROW(decoder.DecodeRect(4, in, out, ScreenRect(0, 0, 4, 4), false), HostStreamException);
  EXPECT_EQ(out, std::vector<uint8_t>(4 * 4 * 4 - 1, 0xEE));
  ByteReader again(tiles.Bytes());
  // ScreenRect takes left, top, right and bottom, so this one runs from column 2 to column 1 and
  // has a width of -1.
  EXPECT_THROW(decoder.DecodeRect(4, again, out, ScreenRect(2, 0, 1, 4), false), HostStreamException);
}

TEST_F(HextileDecoderTest, FillAndRawRectsOutsideTheOutputAreRefused) {
  HextileWriter tiles(4);
  tiles.Solid(1);
  std::vector<uint8_t> out = decoder.AllocBuffer(1, 1, 4);
  ByteReader in(tiles.Bytes());
  // FillRect and RawRect take no host pixel size. They follow a 4-byte decode here and are
  // expected to work in 4-byte pixels.
  decoder.DecodeRect(4, in, out, ScreenRect(0, 0, 1, 1), false);
  // With a stride of 8 this is 2 x 2 pixels, so the three refused fills leave it by a third
  // column, a third row and a negative left edge.
  std::vector<uint8_t> area(16);
  EXPECT_THROW(decoder.FillRect(1, area, 8, ScreenRect(0, 0, 3, 1)), HostStreamException);
  EXPECT_THROW(decoder.FillRect(1, area, 8, ScreenRect(0, 1, 2, 3)), HostStreamException);
  EXPECT_THROW(decoder.FillRect(1, area, 8, ScreenRect(-1, 0, 1, 1)), HostStreamException);
  // Right and bottom are exclusive, so this is the single pixel (1, 1), at byte 1 * 8 + 1 * 4 =
  // 12, stored low byte first.
  decoder.FillRect(0x01020304, area, 8, ScreenRect(1, 1, 2, 2));
  EXPECT_EQ(std::vector<uint8_t>(area.begin() + 12, area.end()), (std::vector<uint8_t>{4, 3, 2, 1}));
  const std::vector<uint8_t> rawBytes(16, 1);
  ByteReader raw(rawBytes);
  EXPECT_THROW(decoder.RawRect(raw, area, 8, ScreenRect(0, 0, 2, 3)), HostStreamException);
}

TEST_F(HextileDecoderTest, AllocBufferSizesFromTheWriterAndRefusesHostileSizes) {
  HextileDecoder app(pixel_format::kApp16, pixel_format::kApp32, pixel_format::kApp32);
  EXPECT_EQ(app.AllocBuffer(3, 2, 2).size(), 12u);
  // The size follows the writer, not the host: 3-byte pixels come out as 4 bytes each, and 3 * 2 *
  // 4 = 24.
  EXPECT_EQ(app.AllocBuffer(3, 2, 3).size(), 24u);
  EXPECT_EQ(app.AllocBuffer(3, 2, 4).size(), 24u);
  // Here an unsupported host size gives an empty buffer, whereas DecodeRect throws for it.
  EXPECT_TRUE(app.AllocBuffer(3, 2, 1).empty());
  EXPECT_TRUE(app.AllocBuffer(3, 2, 5).empty());
  EXPECT_THROW(app.AllocBuffer(-1, 2, 4), HostStreamException);
  // The product of two negative sides is positive, so each side needs its own check.
  EXPECT_THROW(app.AllocBuffer(-1, -2, 4), HostStreamException);
  // This comes to 1,600,000,000 bytes, which still fits in an int32_t, so an overflow check alone
  // would not refuse it.
  EXPECT_THROW(app.AllocBuffer(20000, 20000, 4), HostStreamException);
}

// Rows in a layout of their own, handed out a band at a time into one room
// that is reused, as a screen's band of rows is; what each band ends with is
// kept. Records the bands it was asked for.
class BandRows final : public PixelRows {
 public:
  BandRows(int32_t width, int32_t height, PixelFormatCode format)
      : width_(width), format_(format), kept_(std::size_t(width) * std::size_t(height) * 4) {}
  PixelFormatCode Format() const override { return format_; }
  // The pointer holds until the next call, whose resize may move the buffer. That resize fills
  // only bytes it adds: at 40 wide, a first band of 16 rows gets 2560 bytes of 0xEE, and a
  // following band of 4 rows shrinks to 640 bytes that still show the first band.
  uint8_t* BeginRows(int32_t top, int32_t count, std::size_t& stride) override {
    bands.emplace_back(top, count);
    // Stale bytes from the band before, as a reused room has.
    room_.resize(std::size_t(width_) * 4 * std::size_t(count), 0xEE);
    stride = std::size_t(width_) * 4;
    return room_.data();
  }
  // Copies the band out before its room is reused. At 40 wide, the band with top 16 starts at byte
  // 16 * 40 * 4 = 2560 of kept_.
  void EndRows(int32_t top, int32_t count) override {
    std::copy(room_.begin(), room_.begin() + std::ptrdiff_t(std::size_t(width_) * 4 * std::size_t(count)),
              kept_.begin() + std::ptrdiff_t(std::size_t(top) * std::size_t(width_) * 4));
  }
  const std::vector<uint8_t>& Kept() const { return kept_; }
  // Pairs of top and row count in the order of the calls; empty means that no rows were ever
  // requested.
  std::vector<std::pair<int32_t, int32_t>> bands;

 private:
  int32_t width_;
  PixelFormatCode format_;
  std::vector<uint8_t> room_;
  std::vector<uint8_t> kept_;
};

TEST_F(HextileDecoderTest, RowsInTheirOwnLayoutMatchTheWholeRectangleBandByBand) {
  // 40 x 20: three tiles by two tile rows, the second row 4 pixels high;
  // background and foreground carry over from one band to the next.
  HextileWriter tiles(4);
  const HextileWriter::Subrect sub[] = {{1, 1, 3, 2, 0}};
  std::vector<uint32_t> raw(16 * 4);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = uint32_t(i * 0x010203);
  // The third tile and both mask-zero tiles of the second row take background 0x445566 from the
  // second tile. The raw tile between them must leave that background unchanged.
  tiles.Solid(0x112233).Subrects(0x445566, 0x778899, sub).Mask(0);
  tiles.Mask(0).Raw(raw).Mask(0);
  // The rows want the app's layout (0, R, G, B); the whole rectangle as
  // DecodeRect writes it in the same layout is the reference.
  HextileDecoder app(pixel_format::kApp16, pixel_format::kApp32, pixel_format::kApp32);
  std::vector<uint8_t> whole = app.AllocBuffer(40, 20, 4);
  ByteReader first(tiles.Bytes());
  app.DecodeRect(4, first, whole, ScreenRect(0, 0, 40, 20), false);

  BandRows rows(40, 20, pixel_format::kApp32);
  ByteReader second(tiles.Bytes());
  app.DecodeRows(4, second, 40, 20, rows, false);
  EXPECT_EQ(second.Remaining(), 0u);
  EXPECT_EQ(rows.bands, (std::vector<std::pair<int32_t, int32_t>>{{0, 16}, {16, 4}}));
  EXPECT_EQ(rows.Kept(), whole);
}

TEST_F(HextileDecoderTest, RowsRefuseWhatTheRectangleRefuses) {
  BandRows rows(16, 16, 4);
  const std::vector<uint8_t> short_{0};
  ByteReader in(short_);
  // 32 x 16 is two tiles, each of which needs at least a mask byte, so a single byte is too short.
  EXPECT_THROW(decoder.DecodeRows(4, in, 32, 16, rows, false), HostStreamException);
  EXPECT_THROW(decoder.DecodeRows(5, in, 16, 16, rows, false), HostStreamException);
  EXPECT_THROW(decoder.DecodeRows(4, in, -1, 16, rows, false), HostStreamException);
  BandRows refused(16, 16, 5);
  // The rows' own format picks the writer. Code 5 names none, which is the caller's error and not
  // the host's, hence the different exception type.
  EXPECT_THROW(decoder.DecodeRows(4, in, 16, 16, refused, false), InvalidArgumentError);
  EXPECT_TRUE(rows.bands.empty()) << "nothing is handed out before the data is known to be long enough";
}

}  // namespace
}  // namespace korvi
