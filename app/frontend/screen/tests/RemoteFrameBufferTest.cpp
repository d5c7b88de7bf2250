/*
 * Drives the frame buffer by direct calls and by host graphics streams, then compares the pixels
 * in its bitmap, its pending dirty rectangles and what the layer, owner and listener were told.
 * Many tests start from a Wired, draw through DrawXrgb or RunStream and read back with At or
 * AllPixels. Drawing gathers dirty rectangles in the buffer until a flush hands them to the
 * listener, which needs both a layer and a listener. Where a test looks at pending rectangles
 * after several drawings, an earlier Flush is what separates the old ones from the new.
 */
#include <gtest/gtest.h>

#include <functional>
#include <span>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/frontend/screen/FrameBufferError.h"
#include "app/frontend/screen/RCLayer.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "app/frontend/screen/tests/RecordingListener.h"
#include "platform/graphics/PngOutput.h"
#include "testsupport/JpegTestImage.h"
#include "remotecontrol/compression/HostStreamException.h"
#include "remotecontrol/readers/GraphicsReader.h"
#include "testsupport/HostScreenStream.h"
#include "testsupport/MemoryReadStream.h"

namespace korvi {
namespace {

using graphics::Rect;
using graphics::Rgba;
using testing::RecordingListener;

// Drawn pixels have alpha 255, while a fresh bitmap is Rgba{0, 0, 0, 0}, so even drawn black can
// be told from a pixel nothing has touched.
constexpr Rgba Opaque(uint8_t r, uint8_t g, uint8_t b) { return Rgba{r, g, b, 255}; }

class SizeOwner : public IFrameBufferOwner {
 public:
  void FitZoom(int32_t width, int32_t height) override { sizes.emplace_back(width, height); }
  std::vector<std::pair<int32_t, int32_t>> sizes;
};

// A frame buffer wired to a layer and a recording listener, like the screen
// wires it, with a desktop of 64 x 48.
struct Wired {
  // The layer and listener are set before Resize, so that they hear of the first bitmap; the tests
  // count on exactly one recorded context after this.
  Wired() {
    buffer.SetLayer(&layer);
    buffer.SetListener(&listener);
    buffer.Resize(64, 48, 4);
  }
  // Builds four bytes for each pixel of the whole rectangle, including parts outside the bitmap,
  // because DrawRawPixels refuses data that does not cover its rectangle. ScreenRect(60, 44, 70,
  // 54) gives 100 pixels and 400 bytes, although only 4 x 4 of them can land.
  void DrawXrgb(const ScreenRect& rect, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels;
    for (int64_t i = 0; i < rect.Width() * rect.Height(); ++i) pixels.insert(pixels.end(), {0, r, g, b});
    buffer.DrawRawPixels(pixels, rect, pixel_format::kApp32);
  }
  // Needs a bitmap: the context is dereferenced unchecked, so call it after a successful Resize or
  // SetupTextMode.
  Rgba At(int x, int y) { return buffer.Context()->PixelAt(x, y); }

  // Declared before the buffer, which is given its address, so the owner is built first and
  // destroyed last.
  SizeOwner owner;
  RemoteFrameBuffer buffer{&owner};
  RCLayer layer;
  RecordingListener listener;
};

// Three-byte desktops share the four-byte format, since the buffer keeps no three-byte format of
// its own to answer with; other byte counts throw instead of falling back to a default.
TEST(RemoteFrameBuffer, PixelFormatAnswers) {
  RemoteFrameBuffer buffer;
  EXPECT_EQ(buffer.GetPixelFormat(2), 0x10000001);
  EXPECT_EQ(buffer.GetPixelFormat(3), 0x10000004);
  EXPECT_EQ(buffer.GetPixelFormat(4), 0x10000004);
  for (int32_t bytes : {0, 1, 5, 8, -1}) EXPECT_THROW(buffer.GetPixelFormat(bytes), KorviError) << bytes;
}

TEST(RemoteFrameBuffer, ResizeMakesATransparentBitmapAndTellsEveryone) {
  Wired w;
  ASSERT_TRUE(w.buffer.Context());
  EXPECT_EQ(w.buffer.Context()->Width(), 64);
  EXPECT_EQ(w.At(10, 10), (Rgba{0, 0, 0, 0}));
  ASSERT_EQ(w.listener.contexts.size(), 1u);
  // The listener gets the very bitmap the buffer draws into, not a copy, so later drawing shows
  // without a new SetBitmapContext.
  EXPECT_EQ(w.listener.contexts[0], w.buffer.Context());
  EXPECT_EQ(w.layer.Frame(), Rect(0, 0, 64, 48));
  EXPECT_EQ(w.owner.sizes, (std::vector<std::pair<int32_t, int32_t>>{{64, 48}}));
}

TEST(RemoteFrameBuffer, SizesBeyondTheDesktopLimitsAreRefused) {
  Wired w;
  // Besides negative, zero and over-long sides, the list probes the area: 8193 x 8192 and 16384 x
  // 4097 have no side above 16384, yet exceed 2^26 = 67108864 pixels by 8192 and by 16384.
  for (auto [width, height] : {std::pair{-1, 10}, {10, -1}, {16385, 10}, {10, 16385}, {0, 0}, {0, 10}, {10, 0}, {8193, 8192}, {16384, 4097}, {16384, 16384}}) {
    EXPECT_THROW(w.buffer.Resize(width, height, 4), FrameBufferError) << width << " x " << height;
  }
  // A refused size must throw before anything is replaced, so the buffer stays usable with its
  // former bitmap.
  EXPECT_EQ(w.buffer.Context()->Width(), 64) << "the old bitmap stays";
}

TEST(RemoteFrameBuffer, RawPixelsOnlyInTheAppsOwnFormats) {
  Wired w;
  // The first byte of a pixel is ignored; the other three are red, green and blue, which is why
  // the result is Opaque(10, 20, 30).
  const std::vector<uint8_t> pixel = {0, 10, 20, 30};
  EXPECT_THROW(w.buffer.DrawRawPixels(pixel, ScreenRect(0, 0, 1, 1), 0x00000004), FrameBufferError);
  EXPECT_THROW(w.buffer.DrawRawPixels(pixel, ScreenRect(0, 0, 1, 1), 0x10000008), FrameBufferError);
  EXPECT_THROW(w.buffer.DrawRawPixels(pixel, ScreenRect(0, 0, 1, 1), 0x10000003), FrameBufferError);
  w.buffer.DrawRawPixels(pixel, ScreenRect(3, 4, 4, 5), 0x10000004);
  EXPECT_EQ(w.At(3, 4), Opaque(10, 20, 30));
  // The two rectangle types differ: ScreenRect(3, 4, 4, 5) holds left, top, right and bottom with
  // the far edges excluded, while Rect(3, 4, 1, 1) holds x, y, width and height.
  EXPECT_EQ(w.buffer.PendingDirtyRects(), std::vector<Rect>{Rect(3, 4, 1, 1)});
}

TEST(RemoteFrameBuffer, RawPixelsThatDoNotCoverTheirRectangleAreAnError) {
  Wired w;
  // 15 bytes, one short of what the first two rectangles need: 2 x 2 pixels of 4 bytes and 2 x 4
  // pixels of 2 bytes both take 16. The third rectangle has a negative height, which must be
  // refused and not taken for an empty one.
  const std::vector<uint8_t> pixels(4 * 4 - 1);
  EXPECT_THROW(w.buffer.DrawRawPixels(pixels, ScreenRect(0, 0, 2, 2), pixel_format::kApp32), FrameBufferError);
  EXPECT_THROW(w.buffer.DrawRawPixels(pixels, ScreenRect(0, 0, 2, 4), pixel_format::kApp16), FrameBufferError);
  EXPECT_THROW(w.buffer.DrawRawPixels(pixels, ScreenRect(0, 0, 2, -1), pixel_format::kApp32), FrameBufferError);
  EXPECT_TRUE(w.buffer.PendingDirtyRects().empty());
}

TEST(RemoteFrameBuffer, RawPixelsAreClippedToTheBitmap) {
  Wired w;
  // Of this 10 x 10 rectangle only columns 60 to 63 and rows 44 to 47 exist in the 64 x 48 bitmap.
  // The next one starts at -5 and lands on columns and rows 0 and 1.
  w.DrawXrgb(ScreenRect(60, 44, 70, 54), 1, 2, 3);
  w.DrawXrgb(ScreenRect(-5, -5, 2, 2), 4, 5, 6);
  EXPECT_EQ(w.At(63, 47), Opaque(1, 2, 3));
  EXPECT_EQ(w.At(59, 47), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(w.At(0, 0), Opaque(4, 5, 6));
  EXPECT_EQ(w.At(2, 2), (Rgba{0, 0, 0, 0}));
}

// Feeds a host's graphics stream through the real reader into the frame buffer.
void RunStream(const HostScreenStream& host, RemoteFrameBuffer& buffer) {
  // Each call builds a new stream and reader, so the parts of one update must be in one host
  // script. Exceptions from the reader pass to the caller, and the buffer keeps what was drawn
  // before them.
  MemoryReadStream stream(host.Bytes());
  GraphicsReader reader(stream, buffer);
  while (stream.Remaining() > 0) reader.ReadMessage();
}

// Tiles of every kind over a 50 x 40 update, at host pixels of `bytes`; the
// first tile of the second and third rows takes its colours from the tile
// before it, the last of the row above.
std::vector<uint8_t> MixedUpdateTiles(int32_t bytes) {
  // Keeps colours within what a host pixel can hold: 16 bits for two bytes, 24 bits for three and
  // four, so a four-byte pixel has its top byte at zero.
  const uint32_t mask = bytes == 2 ? 0xFFFF : 0xFFFFFF;
  HextileWriter tiles(bytes);
  int index = 0;
  for (int32_t y = 0; y < 40; y += 16) {
    for (int32_t x = 0; x < 50; x += 16, ++index) {
      // Tiles at the right and bottom edges are cut short. Over 50 x 40 the columns are 16, 16, 16
      // and 2 wide and the rows 16, 16 and 8 high, which makes 12 tiles.
      const int32_t w = std::min(16, 50 - x), h = std::min(16, 40 - y);
      // The unsigned product wraps, which is harmless here, and index + 1 keeps the first colour
      // from being zero: tile 0 gets 0x3779B9, or 0x79B9 at two bytes.
      const uint32_t colour = (0x9E3779B9u * static_cast<uint32_t>(index + 1)) & mask;
      // A line along the top and a one-pixel column from the middle to the bottom. Both stay
      // inside the narrowest tile: at 2 x 8 the second is {1, 4, 1, 4}.
      const HextileWriter::Subrect subrects[] = {{0, 0, w, 1, colour ^ mask}, {w / 2, h / 2, 1, h - h / 2, 0x1234 & mask}};
      if (x == 0 && y > 0) {
        // Neither a background nor a foreground is given, so the decoder has to carry its colours
        // over a row border, and over a chunk border when the update is split. The following bytes
        // are the count 1, the position x 1, y 1, and 0x00 for a size of 1 x 1, stored as width
        // and height less one.
        tiles.Mask(hextile_mask::kSubrects).Mask(1).Mask(0x11).Mask(0x00);  // in the carried foreground
      } else if (index % 4 == 0) {
        tiles.Solid(colour);
      } else if (index % 4 == 1) {
        tiles.Subrects(colour, colour ^ mask, subrects);
      } else if (index % 4 == 2) {
        tiles.ColouredSubrects(colour, subrects);
      } else {
        std::vector<uint32_t> pixels(static_cast<std::size_t>(w * h));
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (colour + static_cast<uint32_t>(i) * 77) & mask;
        tiles.Raw(pixels);
      }
    }
  }
  return tiles.Bytes();
}

std::vector<Rgba> AllPixels(RemoteFrameBuffer& buffer) {
  std::vector<Rgba> pixels;
  // One shared pointer is held for the whole walk, so the size and the pixels come from the same
  // bitmap. Pixels are gathered row by row.
  const auto bitmap = buffer.Context();
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    for (int32_t x = 0; x < bitmap->Width(); ++x) pixels.push_back(bitmap->PixelAt(x, y));
  }
  return pixels;
}

TEST(RemoteFrameBuffer, AHextileUpdateInSmallChunksDrawsWhatItDrawsInOneMessage) {
  struct Case {
    int32_t bitsPerPixel;
    bool monitors;  // clipped by a layout: drawn through the band of rows
  };
  // 50 x 40, the size MixedUpdateTiles writes for; the two must change together. The odd corner
  // puts the tiles off the bitmap's own 16-pixel grid.
  const ScreenRect rect(3, 5, 53, 45);
  // The first entry is the desktop and the rest are monitors, as x, y, width and height. The
  // second monitor starts at y 8, so the update's rows 5 to 7 are clipped away from x 30 on.
  const HostScreenStream::Monitor layout[] = {{0, 0, 64, 48}, {0, 0, 30, 48}, {30, 8, 34, 40}};
  for (const Case& c : {Case{32, false}, Case{24, false}, Case{16, false}, Case{32, true}}) {
    const std::vector<uint8_t> tiles = MixedUpdateTiles(c.bitsPerPixel / 8);
    auto desktop = [&](HostScreenStream& host) {
      host.DesktopSize(64, 48, c.bitsPerPixel);
      if (c.monitors) host.MonitorLayout(layout);
    };
    HostScreenStream whole;
    desktop(whole);
    whole.Update(5, rect, tiles);
    HostScreenStream chunked;
    desktop(chunked);
    const std::span<const uint8_t> bytes(tiles);
    // Announces the full size but carries a single byte, so decoding has to wait almost from the
    // start.
    chunked.PayloadStart(static_cast<int32_t>(bytes.size()), 5, rect, bytes.first(1));
    // 7 shares no factor with the pixel sizes 2, 3 and 4, so chunk borders fall inside pixels and
    // tile headers as well as between them. The last chunk may be shorter, hence the min.
    for (std::size_t at = 1; at < bytes.size(); at += 7) chunked.PayloadChunk(bytes.subspan(at, std::min<std::size_t>(7, bytes.size() - at)));

    Wired one, many;
    ASSERT_NO_THROW(RunStream(whole, one.buffer));
    ASSERT_NO_THROW(RunStream(chunked, many.buffer));
    EXPECT_EQ(AllPixels(many.buffer), AllPixels(one.buffer)) << c.bitsPerPixel << (c.monitors ? " with monitors" : "");
    // Two untouched bitmaps would also compare equal; this pixel lies inside the update and shows
    // that something was drawn.
    EXPECT_EQ(many.At(4, 6).Alpha, 255);
  }
}

TEST(RemoteFrameBuffer, TileRowsAppearBeforeTheUpdatesLastChunk) {
  Wired w;
  HextileWriter tiles(4);
  // Four 16-pixel tiles fill one row of the 64-pixel-wide update, so each of the three loops
  // writes one tile row: red, green, then blue.
  for (int i = 0; i < 4; ++i) tiles.Solid(0xFF0000);
  const std::size_t firstRow = tiles.Bytes().size();
  for (int i = 0; i < 4; ++i) tiles.Solid(0x00FF00);
  for (int i = 0; i < 4; ++i) tiles.Solid(0x0000FF);
  const std::span<const uint8_t> bytes(tiles.Bytes());
  HostScreenStream host;
  host.DesktopSize(64, 48, 32);
  // The first row and part of the second; the rest never comes.
  host.PayloadStart(static_cast<int32_t>(bytes.size()), 5, ScreenRect(0, 0, 64, 48), bytes.first(firstRow + 3));
  ASSERT_NO_THROW(RunStream(host, w.buffer));
  EXPECT_EQ(w.At(0, 0), Opaque(255, 0, 0));
  // The last pixel of the first tile row, which covers y 0 to 15; y 16 belongs to the unfinished
  // row.
  EXPECT_EQ(w.At(63, 15), Opaque(255, 0, 0));
  EXPECT_EQ(w.At(0, 16), (Rgba{0, 0, 0, 0})) << "a row is drawn only when it is whole";
}

// A monitor layout that comes between the parts of an update paints the whole
// desktop; the screen then ends as if the whole update had come after the
// layout, whatever the desktop's pixels and wherever the layout cuts the
// update's parts.
TEST(RemoteFrameBuffer, AMonitorLayoutInsideAnUpdateEndsAsIfTheUpdateCameAfterIt) {
  const ScreenRect rect(3, 5, 53, 45);
  // One monitor that covers the whole desktop, so nothing is clipped; the layout below leaves part
  // of the update outside its monitors.
  const HostScreenStream::Monitor whole[] = {{0, 0, 64, 48}, {0, 0, 64, 48}};
  const HostScreenStream::Monitor split[] = {{0, 0, 64, 48}, {0, 0, 30, 48}, {30, 8, 34, 40}};
  struct Case {
    int32_t bitsPerPixel;
    std::span<const HostScreenStream::Monitor> layout;
    std::size_t cut;  // the update's bytes before the layout
  };
  const std::size_t tiles32 = MixedUpdateTiles(4).size();
  // A cut in the middle leaves tile rows on both sides of the layout. With tiles32 - 1, a single
  // byte follows the layout: the rows finished earlier were painted over by it and must show again
  // at the end, though the host does not send them a second time.
  const Case cases[] = {
      {32, whole, tiles32 / 2}, {32, split, tiles32 / 2}, {32, split, tiles32 - 1},
      {24, split, MixedUpdateTiles(3).size() / 2}, {16, split, MixedUpdateTiles(2).size() / 2},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> tiles = MixedUpdateTiles(c.bitsPerPixel / 8);
    const std::span<const uint8_t> bytes(tiles);
    HostScreenStream after;
    after.DesktopSize(64, 48, c.bitsPerPixel);
    after.MonitorLayout(c.layout);
    after.Update(5, rect, tiles);
    HostScreenStream inside;
    inside.DesktopSize(64, 48, c.bitsPerPixel);
    // Same bytes and same announced size as the plain update above; the layout message merely
    // stands between the start and the chunk that completes it.
    inside.PayloadStart(static_cast<int32_t>(bytes.size()), 5, rect, bytes.first(c.cut));
    inside.MonitorLayout(c.layout);
    inside.PayloadChunk(bytes.subspan(c.cut));

    Wired expected, seen;
    ASSERT_NO_THROW(RunStream(after, expected.buffer));
    ASSERT_NO_THROW(RunStream(inside, seen.buffer));
    EXPECT_EQ(AllPixels(seen.buffer), AllPixels(expected.buffer))
        << c.bitsPerPixel << " bits, " << c.layout.size() - 1 << " monitors, cut at " << c.cut;
  }
}

// A new start drops an unfinished update: its rows drawn so far stay (they may
// have been shown), the layer is told of them before the next update, and the
// rows that never came stay as they were.
TEST(RemoteFrameBuffer, ADroppedUpdateKeepsItsDrawnRowsAndTellsTheLayer) {
  Wired w;
  HextileWriter tiles(4);
  for (int i = 0; i < 4; ++i) tiles.Solid(0xFF0000);
  // Measured after the first row of tiles, so the cut below stays right if the bytes per tile
  // change.
  const std::size_t firstRow = tiles.Bytes().size();
  for (int i = 0; i < 4; ++i) tiles.Solid(0x00FF00);
  const std::span<const uint8_t> bytes(tiles.Bytes());
  HostScreenStream host;
  host.DesktopSize(64, 48, 32);
  // The three extra bytes begin the second row but do not complete it. That row must be dropped
  // with the update, not drawn in part.
  host.PayloadStart(static_cast<int32_t>(bytes.size()), 5, ScreenRect(0, 0, 64, 32), bytes.first(firstRow + 3));
  HextileWriter next(4);
  next.Solid(0x0000FF);
  // The new update is announced with no bytes at all, so whatever the listener hears must come
  // from the dropped one.
  host.PayloadStart(static_cast<int32_t>(next.Bytes().size()), 5, ScreenRect(0, 40, 16, 48), {});
  ASSERT_NO_THROW(RunStream(host, w.buffer));
  EXPECT_EQ(w.At(0, 0), Opaque(255, 0, 0));
  EXPECT_EQ(w.At(63, 15), Opaque(255, 0, 0));
  EXPECT_EQ(w.At(0, 16), (Rgba{0, 0, 0, 0}));
  // The test does not call Flush itself: the rectangles must have been handed over while the
  // stream was being read.
  ASSERT_FALSE(w.listener.invalidated.empty()) << "the layer was not told of the rows drawn";
  Rect told;
  for (const auto& batch : w.listener.invalidated)
    for (const Rect& r : batch) told = graphics::Union(told, r);
  // The union of the batches must be exactly the finished row, 64 x 16. It may reach neither into
  // the dropped row nor to the new update at y 40.
  EXPECT_EQ(told, Rect(0, 0, 64, 16));
}

TEST(RemoteFrameBuffer, HextileOnATwoBytePixelDesktopIsDrawn) {
  // No owner, layer or listener is set: drawing into the bitmap must work without them.
  RemoteFrameBuffer buffer;
  HostScreenStream host;
  host.DesktopSize(32, 32, 16);
  HextileWriter tiles(2);
  // 5-6-5 pure red, green, blue and white.
  const uint32_t pixels[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  tiles.Raw(pixels);
  // The encoding argument is 5 | 8 = 13, not the plain 5 used elsewhere, and the tile must still
  // be drawn as hextile.
  host.Update(5 | 8, ScreenRect(2, 3, 4, 5), tiles.Bytes());
  ASSERT_NO_THROW(RunStream(host, buffer));
  const auto bitmap = buffer.Context();
  EXPECT_EQ(bitmap->PixelAt(2, 3), Opaque(255, 0, 0));
  EXPECT_EQ(bitmap->PixelAt(3, 3), Opaque(0, 255, 0));
  EXPECT_EQ(bitmap->PixelAt(2, 4), Opaque(0, 0, 255));
  EXPECT_EQ(bitmap->PixelAt(3, 4), Opaque(255, 255, 255));
  EXPECT_EQ(bitmap->PixelAt(4, 4), (Rgba{0, 0, 0, 0}));
}

TEST(RemoteFrameBuffer, HextileOnAFourBytePixelDesktopIsDrawn) {
  RemoteFrameBuffer buffer;
  HostScreenStream host;
  host.DesktopSize(40, 20, 32);
  HextileWriter tiles(4);
  // Two pixels wide at (1, 1) within the tile, so columns 17 and 18 of the bitmap, as the tile
  // starts at x 16. The colour 0 is not used here: Subrects draws in its one foreground, 0xA0B0C0.
  const HextileWriter::Subrect sub[] = {{1, 1, 2, 1, 0}};
  tiles.Subrects(0x102030, 0xA0B0C0, sub);
  host.Update(5, ScreenRect(16, 0, 32, 16), tiles.Bytes());
  RunStream(host, buffer);
  const auto bitmap = buffer.Context();
  EXPECT_EQ(bitmap->PixelAt(16, 0), Opaque(0x10, 0x20, 0x30));
  EXPECT_EQ(bitmap->PixelAt(17, 1), Opaque(0xA0, 0xB0, 0xC0));
  EXPECT_EQ(bitmap->PixelAt(18, 1), Opaque(0xA0, 0xB0, 0xC0));
  EXPECT_EQ(bitmap->PixelAt(19, 1), Opaque(0x10, 0x20, 0x30));
  EXPECT_EQ(bitmap->PixelAt(15, 0), (Rgba{0, 0, 0, 0}));
}

TEST(RemoteFrameBuffer, CopyRectMovesKnownPixels) {
  Wired w;
  w.DrawXrgb(ScreenRect(0, 0, 2, 2), 255, 0, 0);
  w.DrawXrgb(ScreenRect(2, 0, 4, 2), 0, 255, 0);
  // Empties the pending list, so that the last check sees the copy's rectangle alone. This works
  // because Wired has both a layer and a listener.
  w.buffer.Flush();
  // Overlapping copy one pixel to the right.
  w.buffer.CopyRect(ScreenPoint(0, 0), ScreenRect(1, 0, 5, 2));
  // A row starts as red, red, green, green and must end as red, red, red, green, green. Copying
  // left to right in place would read pixels already overwritten and smear red over all five.
  EXPECT_EQ(w.At(0, 0), Opaque(255, 0, 0));
  EXPECT_EQ(w.At(1, 0), Opaque(255, 0, 0));
  EXPECT_EQ(w.At(2, 1), Opaque(255, 0, 0));
  EXPECT_EQ(w.At(3, 1), Opaque(0, 255, 0));
  EXPECT_EQ(w.At(4, 0), Opaque(0, 255, 0));
  EXPECT_EQ(w.buffer.PendingDirtyRects(), std::vector<Rect>{Rect(1, 0, 4, 2)});
}

TEST(RemoteFrameBuffer, CopyRectSourceIsClippedToTheBitmap) {
  Wired w;
  w.DrawXrgb(ScreenRect(60, 40, 64, 48), 9, 9, 9);
  // The source runs 4 pixels past the right and bottom edges: only its
  // inside lands, at the same place within the destination.
  w.buffer.CopyRect(ScreenPoint(60, 44), ScreenRect(0, 0, 8, 8));
  EXPECT_EQ(w.At(0, 0), Opaque(9, 9, 9));
  EXPECT_EQ(w.At(3, 3), Opaque(9, 9, 9));
  // Of the 8 x 8 source from (60, 44), only 4 x 4 pixels exist, so destination columns and rows 4
  // to 7 keep what they had.
  EXPECT_EQ(w.At(4, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(w.At(0, 4), (Rgba{0, 0, 0, 0}));
  // Sources wholly outside, or absurd, copy nothing and do not fail.
  w.buffer.CopyRect(ScreenPoint(INT32_MAX, INT32_MIN), ScreenRect(0, 0, 8, 8));
  w.buffer.CopyRect(ScreenPoint(0, 0), ScreenRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
  EXPECT_EQ(w.At(0, 0), Opaque(9, 9, 9));
}

TEST(RemoteFrameBuffer, HostImagesDecodeAndDrawAtTheirCorner) {
  Wired w;
  // The rectangle is far larger than the 3 x 2 image, which is neither stretched nor repeated:
  // just the left and top edges count, and the dirty rectangle has the image's size.
  w.buffer.DrawHostPixels(graphics::EncodePng(graphics::Image::Filled(3, 2, graphics::Color{0, 0, 1, 1})),
                          ScreenRect(10, 10, 99, 99));
  EXPECT_EQ(w.At(10, 10), Opaque(0, 0, 255));
  EXPECT_EQ(w.At(12, 11), Opaque(0, 0, 255));
  EXPECT_EQ(w.At(13, 11), (Rgba{0, 0, 0, 0}));
  w.buffer.DrawHostPixels(graphics::testing::SolidJpeg(8, 8, 250, 250, 250), ScreenRect(20, 20, 28, 28));
  // JPEG is lossy, so the red channel is compared with some slack below the 250 that was encoded.
  EXPECT_GT(w.At(24, 24).Red, 240);
  EXPECT_EQ(w.buffer.PendingDirtyRects(), (std::vector<Rect>{Rect(10, 10, 3, 2), Rect(20, 20, 8, 8)}));
}

TEST(RemoteFrameBuffer, BrokenOrOversizedHostImagesDrawNothing) {
  Wired w;
  const std::vector<uint8_t> png = graphics::EncodePng(graphics::Image::Filled(8, 8, graphics::Color{1, 0, 0, 1}));
  // Host images fail quietly, unlike raw pixels, which throw. The 40-byte cut keeps the PNG
  // signature and header, 33 bytes, so the size can be read but the picture cannot. The last two
  // are whole images, refused for their area: 100 x 40 = 4000 and 70 x 48 = 3360 pixels against
  // the desktop's 3072.
  const std::vector<std::vector<uint8_t>> bad = {
      {}, {1, 2, 3}, std::vector<uint8_t>(png.begin(), png.begin() + 40),
      // More pixels than the whole 64 x 48 desktop.
      graphics::EncodePng(graphics::Image::Filled(100, 40, graphics::Color{1, 0, 0, 1})),
      graphics::testing::SolidJpeg(70, 48, 1, 1, 1)};
  for (const auto& bytes : bad) EXPECT_NO_THROW(w.buffer.DrawHostPixels(bytes, ScreenRect(0, 0, 8, 8)));
  EXPECT_TRUE(w.buffer.PendingDirtyRects().empty());
  EXPECT_EQ(w.At(0, 0), (Rgba{0, 0, 0, 0}));
}

// Drawing without a bitmap is no error: these calls return without throwing and leave no dirty
// rectangle behind for a later bitmap.
TEST(RemoteFrameBuffer, DrawingBeforeAnyBitmapDoesNothing) {
  RemoteFrameBuffer buffer;
  const std::vector<uint8_t> pixel = {0, 1, 2, 3};
  buffer.DrawRawPixels(pixel, ScreenRect(0, 0, 1, 1), pixel_format::kApp32);
  buffer.CopyRect(ScreenPoint(0, 0), ScreenRect(1, 1, 2, 2));
  buffer.DrawHostPixels(pixel, ScreenRect(0, 0, 1, 1));
  buffer.SetMonitorLayout(ScreenRect(0, 0, 10, 10), {ScreenRect(0, 0, 5, 5)});
  EXPECT_TRUE(buffer.PendingDirtyRects().empty());
}

TEST(RemoteFrameBuffer, MonitorLayoutFramesMonitorsAndRestrictsLaterUpdates) {
  Wired w;
  // The monitor covers 8 to 23 both ways, and its border lies outside it, at 4 to 7. So x 5 is
  // border and x 3 is desktop grey; the monitor's inside is grey too until an update fills it.
  w.buffer.SetMonitorLayout(ScreenRect(0, 0, 64, 48), {ScreenRect(8, 8, 24, 24)});
  EXPECT_EQ(w.At(0, 0), Opaque(128, 128, 128));
  EXPECT_EQ(w.At(5, 8), Opaque(255, 0, 255)) << "4-pixel border outside the monitor";
  EXPECT_EQ(w.At(3, 8), Opaque(128, 128, 128));
  EXPECT_EQ(w.At(8, 8), Opaque(128, 128, 128));
  // Draws over the whole desktop, but the layout stays in force for later drawing, raw pixels
  // included, and clips it to the monitor.
  w.DrawXrgb(ScreenRect(0, 0, 64, 48), 0, 0, 0);
  EXPECT_EQ(w.At(8, 8), Opaque(0, 0, 0));
  EXPECT_EQ(w.At(5, 8), Opaque(255, 0, 255)) << "updates land only inside monitors";
}

TEST(RemoteFrameBuffer, EachMonitorLayoutReplacesTheLastOne) {
  Wired w;
  w.buffer.SetMonitorLayout(ScreenRect(0, 0, 64, 48), {ScreenRect(8, 8, 24, 24)});
  // A second layout with no desktop size between: a monitor where the first
  // layout had none.
  w.buffer.SetMonitorLayout(ScreenRect(0, 0, 64, 48), {ScreenRect(40, 8, 56, 24)});
  // The new monitor starts at x 40, so its border takes x 36 to 39.
  EXPECT_EQ(w.At(37, 8), Opaque(255, 0, 255)) << "the new monitor is framed";
  EXPECT_EQ(w.At(5, 8), Opaque(128, 128, 128)) << "the old frame is painted over";
  w.DrawXrgb(ScreenRect(0, 0, 64, 48), 0, 0, 0);
  EXPECT_EQ(w.At(40, 8), Opaque(0, 0, 0)) << "updates reach the new monitor";
  // The clip is replaced, not added to: the old monitor's area is plain desktop now and keeps its
  // grey.
  EXPECT_EQ(w.At(8, 8), Opaque(128, 128, 128)) << "and no longer the old one";
}

TEST(RemoteFrameBuffer, HextileUpdatesAreClippedToTheMonitors) {
  RemoteFrameBuffer buffer;
  HostScreenStream host;
  host.DesktopSize(64, 32, 32);
  // The first entry is the desktop and does not count as a monitor, or (50, 20) would be drawn.
  // The monitors cover x 4 to 23 and x 30 to 39.
  const HostScreenStream::Monitor monitors[] = {{0, 0, 64, 32}, {4, 4, 20, 20}, {30, 0, 10, 32}};
  host.MonitorLayout(monitors);
  HextileWriter tiles(4);
  // Eight tiles: two rows of four for 64 x 32. They share one colour, so the checks depend on the
  // clipping and not on which tile is where.
  for (int i = 0; i < 8; ++i) tiles.Solid(0x102030);
  host.Update(5, ScreenRect(0, 0, 64, 32), tiles.Bytes());
  RunStream(host, buffer);
  const auto bitmap = buffer.Context();
  EXPECT_EQ(bitmap->PixelAt(4, 4), Opaque(0x10, 0x20, 0x30));
  EXPECT_EQ(bitmap->PixelAt(23, 23), Opaque(0x10, 0x20, 0x30));
  EXPECT_EQ(bitmap->PixelAt(24, 10), Opaque(255, 0, 255)) << "the border outside a monitor stays";
  EXPECT_EQ(bitmap->PixelAt(30, 31), Opaque(0x10, 0x20, 0x30));
  EXPECT_EQ(bitmap->PixelAt(39, 0), Opaque(0x10, 0x20, 0x30));
  EXPECT_EQ(bitmap->PixelAt(50, 20), Opaque(128, 128, 128)) << "nothing outside the monitors changes";
  EXPECT_EQ(bitmap->PixelAt(1, 30), Opaque(128, 128, 128));
}

TEST(RemoteFrameBuffer, AFailedHextileUpdateKeepsTheRowsDecodedBeforeIt) {
  Wired w;
  HostScreenStream host;
  host.DesktopSize(64, 48, 32);
  HextileWriter tiles(4);
  // The first tile row is whole; the second tile claims raw pixels it lacks.
  tiles.Solid(0x405060).Mask(1);
  host.Update(5, ScreenRect(0, 0, 16, 32), tiles.Bytes());
  EXPECT_THROW(RunStream(host, w.buffer), HostStreamException);
  EXPECT_EQ(w.At(0, 0), Opaque(0x40, 0x50, 0x60));
  EXPECT_EQ(w.At(15, 15), Opaque(0x40, 0x50, 0x60));
  Rect told;
  for (const Rect& r : w.buffer.PendingDirtyRects()) told = graphics::Union(told, r);
  // The whole update counts as dirty, 32 rows although 16 were drawn. Reporting too much costs a
  // repaint, while too little would leave drawn rows unseen.
  EXPECT_EQ(told, Rect(0, 0, 16, 32)) << "the layer is told";
}

// Whatever the host does to the picture counts as a change, so a watcher can
// tell a settled screen without looking at its pixels; what leaves the
// picture as it is does not.
TEST(RemoteFrameBuffer, EveryChangeOfThePictureIsCounted) {
  Wired w;
  CursorShape noImage;
  // Defined before the counting starts, so that the later SelectCursor(2) has a cursor to choose.
  // Its width is zero, which brings up the default cursor.
  w.buffer.SetCursorShape(2, noImage, false, 6);
  struct Step {
    const char* what;
    std::function<void()> act;
    bool changes;
  };
  // The steps run in this order on one buffer and build on each other: the cursor is chosen before
  // the pointer moves, and the copy takes pixels drawn by the steps before it. Drawing the same
  // pixels again still counts, as drawing is counted without comparing pixels.
  const Step steps[] = {
      {"an update", [&] { w.DrawXrgb(ScreenRect(0, 0, 4, 4), 1, 2, 3); }, true},
      {"the same pixels again", [&] { w.DrawXrgb(ScreenRect(0, 0, 4, 4), 1, 2, 3); }, true},
      {"a copied area", [&] { w.buffer.CopyRect(ScreenPoint(0, 0), ScreenRect(8, 8, 12, 12)); }, true},
      {"a cursor chosen", [&] { w.buffer.SelectCursor(2); }, true},
      {"the pointer moved", [&] { w.buffer.SetPointer(20, 20, true); }, true},
      {"a monitor layout", [&] { w.buffer.SetMonitorLayout(ScreenRect(0, 0, 64, 48), {}); }, true},
      {"a new desktop", [&] { w.buffer.Resize(32, 32, 4); }, true},
      {"a flush", [&] { w.buffer.Flush(); }, false},
      {"a cursor shape kept for later", [&] { w.buffer.SetCursorShape(3, CursorShape{}, false, 6); }, false},
      {"a broken host image", [&] { w.buffer.DrawHostPixels(std::vector<uint8_t>{1, 2, 3}, ScreenRect(0, 0, 1, 1)); },
       false},
  };
  for (const Step& step : steps) {
    const uint64_t before = w.buffer.ChangeCount();
    step.act();
    // Compares for a difference, not for one more, so a step may raise the count by several.
    EXPECT_EQ(w.buffer.ChangeCount() != before, step.changes) << step.what;
  }
}

TEST(RemoteFrameBuffer, FlushHandsOverRectsOnlyWithLayerAndListener) {
  RemoteFrameBuffer buffer;
  RecordingListener listener;
  buffer.SetListener(&listener);
  buffer.Resize(16, 16, 4);
  const std::vector<uint8_t> pixel = {0, 1, 2, 3};
  buffer.DrawRawPixels(pixel, ScreenRect(1, 1, 2, 2), pixel_format::kApp32);
  // With a listener but no layer, the flush must neither tell the listener nor drop the rectangle.
  // The flush after SetLayer delivers the same one.
  buffer.Flush();
  EXPECT_TRUE(listener.invalidated.empty());
  EXPECT_EQ(buffer.PendingDirtyRects().size(), 1u) << "kept while no layer is set";
  RCLayer layer;
  buffer.SetLayer(&layer);
  buffer.Flush();
  ASSERT_EQ(listener.invalidated.size(), 1u);
  EXPECT_EQ(listener.invalidated[0], std::vector<Rect>{Rect(1, 1, 1, 1)});
  EXPECT_TRUE(buffer.PendingDirtyRects().empty());
}

TEST(RemoteFrameBuffer, RectsPilingUpWithoutALayerAreMergedIntoOne) {
  RemoteFrameBuffer buffer;
  buffer.Resize(600, 600, 4);
  const std::vector<uint8_t> pixel = {0, 1, 2, 3};
  // 500 single pixels down the diagonal, which touch at their corners without overlapping, so they
  // do not fall together by themselves and the limit has to force the merge.
  for (int i = 0; i < 500; ++i) buffer.DrawRawPixels(pixel, ScreenRect(i, i, i + 1, i + 1), pixel_format::kApp32);
  const std::vector<Rect> pending = buffer.PendingDirtyRects();
  ASSERT_LE(pending.size(), kMaxPendingDirtyRects);
  Rect all;
  for (const Rect& r : pending) all = graphics::Union(all, r);
  // Merging may cover pixels that were not drawn but must not lose one that was: the union runs
  // from pixel (0, 0) to (499, 499).
  EXPECT_EQ(all, Rect(0, 0, 500, 500)) << "nothing changed is forgotten";
}

// Builds a shape whose data is the mask, height * maskStride zero bytes, followed by the colour
// rows without padding. Pixel i has blue 0x10 + i, green 0x20 + i and red 0x30 + i, which shows
// both its place and its channel order. Meant for 24 or 32 bits and small sizes, as the byte
// values wrap.
CursorShape ColourCursor(int16_t width, int16_t height, uint8_t bits, int16_t maskStride) {
  CursorShape shape;
  shape.Width = width;
  shape.Height = height;
  shape.MaskStride = maskStride;
  shape.BitsPerPixel = bits;
  shape.Planes = 1;
  shape.HotspotX = 1;
  shape.HotspotY = 1;
  shape.Data.assign(std::size_t(height * maskStride), 0);
  for (int i = 0; i < width * height; ++i) {
    // Blue, green, red as the host sends them.
    shape.Data.insert(shape.Data.end(), {uint8_t(0x10 + i), uint8_t(0x20 + i), uint8_t(0x30 + i)});
    // The fourth byte is set to a value other than zero, so a 32-bit cursor does not look like one
    // widened from 24 bits.
    if (bits == 32) shape.Data.push_back(0xEE);
  }
  return shape;
}

TEST(RemoteFrameBuffer, TwentyFourBitCursorIsWidenedToRedGreenBlueZero) {
  RemoteFrameBuffer buffer;
  buffer.SetCursorShape(3, ColourCursor(2, 2, 24, 2), false, 6);
  const std::optional<CursorImage> cursor = buffer.CursorFor(3);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->Shape().BitsPerPixel, 32);
  EXPECT_EQ(cursor->Kind(), 6);
  // The 2 x 2 mask, two rows of stride 2, stays as it is; the 12 colour bytes become 16, with blue
  // and red swapped. The stored fourth byte is 0, yet the image's pixel comes out opaque.
  const std::vector<uint8_t> expected = {0, 0, 0, 0,  // mask
                                         0x30, 0x20, 0x10, 0, 0x31, 0x21, 0x11, 0,
                                         0x32, 0x22, 0x12, 0, 0x33, 0x23, 0x13, 0};
  EXPECT_EQ(cursor->Shape().Data, expected);
  EXPECT_EQ(cursor->Image().PixelAt(1, 1), Opaque(0x33, 0x23, 0x13));
}

TEST(RemoteFrameBuffer, CursorOfWidthZeroShowsTheDefaultCursor) {
  Wired w;
  CursorShape empty;
  empty.BitsPerPixel = 32;
  w.buffer.SetCursorShape(9, empty, false, 6);
  // No cursor is selected yet, so this sends nothing, but the position is kept and goes out with
  // the cursor that SelectCursor sends next.
  w.buffer.SetPointer(20, 30, true);
  w.buffer.SelectCursor(9);
  ASSERT_EQ(w.listener.cursors.size(), 1u) << "SetPointer came before any cursor was selected";
  const testing::CursorUpdate& update = w.listener.cursors.back();
  EXPECT_EQ(update.image.Width(), 32);
  EXPECT_EQ(update.image.Height(), 32);
  EXPECT_EQ(update.mask.Width(), 32);
  EXPECT_EQ(update.hotspotX, 10);
  EXPECT_EQ(update.hotspotY, 10);
  EXPECT_EQ(update.position, (ScreenPosition{20, 30}));
  // The arrow's tip is black, its inside white, its corner transparent.
  EXPECT_FALSE(update.mask.IsMaskedOut(10, 10));
  // The tip sits on the hotspot (10, 10), so the default arrow points at exactly the pointer's
  // position.
  EXPECT_EQ(update.image.PixelAt(10, 10), Opaque(0, 0, 0));
  EXPECT_EQ(update.image.PixelAt(11, 15), Opaque(255, 255, 255));
  EXPECT_TRUE(update.mask.IsMaskedOut(0, 0));
}

TEST(RemoteFrameBuffer, SelectKeepCurrentResendsTheSelectedCursor) {
  Wired w;
  // -1 stands for the cursor already selected. With none there is nothing to send, and that is no
  // error.
  w.buffer.SelectCursor(-1);
  EXPECT_TRUE(w.listener.cursors.empty()) << "no cursor defined yet";
  w.buffer.SetCursorShape(5, ColourCursor(2, 2, 32, 2), false, 6);
  w.buffer.SelectCursor(5);
  w.buffer.SelectCursor(-1);
  ASSERT_EQ(w.listener.cursors.size(), 2u);
  // The id stays 5 and does not become -1, so a later resend still finds its cursor.
  EXPECT_EQ(w.buffer.CurrentCursorId(), 5);
  EXPECT_EQ(w.listener.cursors[1].image.PixelAt(0, 0), w.listener.cursors[0].image.PixelAt(0, 0));
  EXPECT_EQ(w.listener.cursors[1].hotspotX, 1);
}

TEST(RemoteFrameBuffer, DeactivateSilencesAndActivateResends) {
  Wired w;
  w.buffer.SetCursorShape(5, ColourCursor(2, 2, 32, 2), false, 6);
  w.buffer.SelectCursor(5);
  w.buffer.Deactivate();
  EXPECT_EQ(w.listener.clears, 1);
  EXPECT_FALSE(w.buffer.Enabled());
  // Counted after Deactivate, so the checks below see just what was sent from then on.
  const std::size_t before = w.listener.cursors.size();
  // The calls made while deactivated still change the buffer's state: this position and the pixel
  // drawn below must turn up after Activate.
  w.buffer.SetPointer(40, 41, false);
  w.buffer.SelectCursor(5);
  w.DrawXrgb(ScreenRect(0, 0, 1, 1), 1, 1, 1);
  w.buffer.Flush();
  EXPECT_EQ(w.listener.cursors.size(), before) << "nobody is told while deactivated";
  const std::size_t flushes = w.listener.invalidated.size();
  w.buffer.Activate();
  // Activate sends two updates in a fixed order: first the cursor with its image, then a pointer
  // update with an empty image and hotspot -1 that carries the position. Its flag is true although
  // SetPointer was given false.
  ASSERT_EQ(w.listener.cursors.size(), before + 2);
  EXPECT_FALSE(w.listener.cursors[before].image.IsEmpty()) << "the cursor comes back";
  const testing::CursorUpdate& pointer = w.listener.cursors[before + 1];
  EXPECT_TRUE(pointer.flag);
  EXPECT_EQ(pointer.hotspotX, -1);
  EXPECT_TRUE(pointer.image.IsEmpty());
  EXPECT_EQ(pointer.position, (ScreenPosition{40, 41}));
  // Activate resends cursor and pointer but does not flush; the kept rectangle waits for the next
  // Flush.
  EXPECT_EQ(w.listener.invalidated.size(), flushes);
  w.buffer.Flush();
  EXPECT_EQ(w.listener.invalidated.size(), flushes + 1) << "the rectangle drawn meanwhile was kept";
}

TEST(RemoteFrameBuffer, ActivateWithoutAKnownPointerSendsNoPosition) {
  Wired w;
  w.buffer.SetCursorShape(5, ColourCursor(2, 2, 32, 2), false, 6);
  w.buffer.SelectCursor(5);
  w.buffer.Activate();
  // One update from SelectCursor and one from Activate, which resends even though the buffer was
  // not deactivated before. The separate pointer update is left out, as no position is known.
  ASSERT_EQ(w.listener.cursors.size(), 2u);
  EXPECT_EQ(w.listener.cursors[1].position, kUnsetPosition);
}

TEST(RemoteFrameBuffer, PointerPositionComesFromTheListener) {
  RemoteFrameBuffer buffer;
  EXPECT_EQ(buffer.GetPointerPosition(), (ScreenPosition{0, 0}));
  RecordingListener listener;
  buffer.SetListener(&listener);
  EXPECT_EQ(buffer.GetPointerPosition(), (ScreenPosition{7, 8}));
}

TEST(RemoteFrameBuffer, CursorImagesAreBounded) {
  RemoteFrameBuffer buffer;
  buffer.SetCursorShape(0, ColourCursor(2, 2, 32, 2), false, 6);
  buffer.SelectCursor(0);
  // 1000 shapes in all, more than are kept. Old ones are dropped, but not the selected one,
  // although it is the oldest here, because a resend still needs its image.
  for (int32_t id = 1; id < 1000; ++id) buffer.SetCursorShape(id, ColourCursor(2, 2, 32, 2), false, 6);
  EXPECT_TRUE(buffer.CursorFor(0)) << "the selected cursor stays";
  EXPECT_TRUE(buffer.CursorFor(999));
  EXPECT_FALSE(buffer.CursorFor(500));
}

TEST(RemoteFrameBuffer, TextModeDrawsTheWholeGridInPaletteColours) {
  Wired w;
  w.buffer.SetupTextMode(25, 80);
  const auto bitmap = w.buffer.Context();
  // The text bitmap has a layout without alpha, unlike a desktop's, whose fresh pixels are
  // transparent.
  ASSERT_EQ(bitmap->Layout(), graphics::PixelLayout::kIgnoredFirstRgb);
  EXPECT_EQ(w.layer.Frame().Width, bitmap->Width());
  EXPECT_EQ(w.owner.sizes.back(), std::make_pair(bitmap->Width(), bitmap->Height()));
  std::vector<TextCell> cells(25 * 80, TextCell{' ', 0x07});
  // The attribute's high four bits pick the background and its low four the text colour: 0x1E is
  // background 1, dark blue, under colour 14, yellow. 0x07 below is light grey on black.
  cells[0] = TextCell{'H', 0x1E};
  cells[1] = TextCell{'#', 0x1E};
  w.listener.invalidated.clear();
  w.buffer.DrawTextCells(cells);
  const std::vector<Rect> pending = w.buffer.PendingDirtyRects();
  EXPECT_EQ(pending, std::vector<Rect>{Rect(0, 0, bitmap->Width(), bitmap->Height())});
  // The first two cells: yellow on dark blue and nothing else.
  const int cellWidth = bitmap->Width() / 80;
  int yellow = 0, blue = 0;
  // Rows 4 to 13 lie in the first row of cells. Each pixel of the two cells must be exactly one of
  // the two colours, so glyph edges may not be smoothed into shades between them.
  for (int y = 4; y < 14; ++y) {
    for (int x = 0; x < 2 * cellWidth; ++x) {
      const Rgba p = bitmap->PixelAt(x, y);
      yellow += p == Opaque(255, 255, 0);
      blue += p == Opaque(0, 0, 170);
      EXPECT_TRUE(p == Opaque(255, 255, 0) || p == Opaque(0, 0, 170)) << x << "," << y << " " << int(p.Red) << " " << int(p.Green) << " " << int(p.Blue);
    }
  }
  // Low bounds that hold for many fonts: enough yellow to show that the glyphs were drawn, and
  // enough blue to show that they did not fill their cells.
  EXPECT_GT(yellow, 10);
  EXPECT_GT(blue, 40);
  EXPECT_EQ(bitmap->PixelAt(bitmap->Width() - 1, bitmap->Height() - 1), Opaque(0, 0, 0));
}

TEST(RemoteFrameBuffer, TextModeBoxLinesJoinAcrossCells) {
  // A PC host draws frames with code page 437's line characters: a row of
  // 0xC4 is one unbroken horizontal line, a column of 0xB3 one vertical line.
  Wired w;
  w.buffer.SetupTextMode(25, 80);
  const auto bitmap = w.buffer.Context();
  const int cellWidth = bitmap->Width() / 80;
  const int cellHeight = bitmap->Height() / 25;
  std::vector<TextCell> cells(25 * 80, TextCell{' ', 0x0F});
  for (int c = 0; c < 80; ++c) cells[c] = TextCell{0xC4, 0x0F};
  // Starts at row 1 because cell 0 already belongs to the horizontal line; r * 80 is the first
  // cell of row r.
  for (int r = 1; r < 25; ++r) cells[r * 80] = TextCell{0xB3, 0x0F};
  w.buffer.DrawTextCells(cells);
  const Rgba white = Opaque(255, 255, 255);
  for (int x = 0; x < 80 * cellWidth; ++x) {
    bool lit = false;
    // A column passes if one pixel anywhere in the first cell row is white, so the line may sit at
    // any height.
    for (int y = 0; y < cellHeight && !lit; ++y) lit = bitmap->PixelAt(x, y) == white;
    ASSERT_TRUE(lit) << "the horizontal line breaks at x " << x;
  }
  // The font's line is a little shorter than its row: the vertical line may
  // leave a pixel or two between rows, never more, and it runs through the
  // 24 rows below the first.
  std::vector<bool> lit;
  for (int y = cellHeight; y < bitmap->Height(); ++y) {
    bool any = false;
    for (int x = 0; x < cellWidth && !any; ++x) any = bitmap->PixelAt(x, y) == white;
    lit.push_back(any);
  }
  const auto first = std::find(lit.begin(), lit.end(), true);
  // base() of the reverse iterator points one past the last lit row, so [first, last) spans the
  // line. If nothing is lit, first is end() and last is begin(), and the assertion below fails.
  const auto last = std::find(lit.rbegin(), lit.rend(), true).base();
  ASSERT_LT(first, last);
  // The line's cells span 24 rows; two cells' height is allowed for what the glyph leaves dark at
  // the ends.
  EXPECT_GE(last - first, 22 * cellHeight);
  int gap = 0;
  for (auto it = first; it != last; ++it) {
    // Counts dark rows in succession and starts again at a lit one. A cell 16 pixels high would
    // allow a gap of 4.
    gap = *it ? 0 : gap + 1;
    ASSERT_LE(gap, cellHeight / 4) << "the vertical line breaks at y " << cellHeight + (it - lit.begin());
  }
}

TEST(RemoteFrameBuffer, TextModeSizesOutsideTheLimitsAreRefused) {
  RemoteFrameBuffer buffer;
  // Rows and columns are each refused at 0 and at 161, so neither side can make up for the other.
  for (auto [rows, columns] : {std::pair{0, 80}, {25, 0}, {161, 80}, {25, 161}, {-1, -1}}) {
    EXPECT_THROW(buffer.SetupTextMode(rows, columns), FrameBufferError);
  }
  buffer.SetupTextMode(2, 3);
  // A short cell array draws the rows it covers and no more.
  const std::vector<TextCell> cells(4, TextCell{'A', 0x4F});
  EXPECT_NO_THROW(buffer.DrawTextCells(cells));
}

TEST(RemoteFrameBuffer, ResizeWhileAnotherThreadSnapshotsIsSafe) {
  Wired w;
  std::atomic<bool> done{false};
  // Declared after w and done, so it is joined before they are destroyed. done must be set before
  // the scope ends, or the join would wait forever.
  std::jthread reader([&] {
    while (!done) {
      const graphics::Image image = w.layer.Snapshot();
      (void)image;
      // The shared pointer keeps this bitmap alive during the copy, even if Resize replaces it
      // meanwhile. The 8 x 8 area fits, as no size used here is below 16 x 16.
      if (auto bitmap = w.buffer.Context()) (void)bitmap->CopyImage(Rect(0, 0, 8, 8));
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Sizes run from 16 x 16 up to 65 wide and 45 high and change on each pass, so the reader
    // keeps meeting a bitmap that is being replaced. There are no expectations: the test passes if
    // both threads finish.
    w.buffer.Resize(16 + i % 50, 16 + i % 30, 4);
    w.DrawXrgb(ScreenRect(0, 0, 16, 16), uint8_t(i), 0, 0);
    w.buffer.CopyRect(ScreenPoint(0, 0), ScreenRect(4, 4, 20, 20));
    w.buffer.Flush();
  }
  done = true;
}

}  // namespace
}  // namespace korvi
