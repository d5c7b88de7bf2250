/*
 * Checks the layer's cursor placement, redraw requests and snapshots, mostly by reading single
 * pixels back. The first tests drive the layer alone through UpdateCursor and record what it asks
 * to have redrawn. The later ones put a frame buffer in front of it, so pixels, cursor shapes and
 * pointer moves arrive as host calls and come out composed by Snapshot. The last group follows
 * that picture into PNG files and back through the decoder, against a stored picture or a snapshot
 * taken in memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/frontend/screen/RCLayer.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/PngBands.h"
#include "platform/graphics/PngOutput.h"

namespace korvi {
namespace {

using graphics::Rect;
using graphics::Rgba;

constexpr Rgba Opaque(uint8_t r, uint8_t g, uint8_t b) { return Rgba{r, g, b, 255}; }

// Keeps each redraw request as a batch of its own, so a test can tell one call with two rectangles
// from two calls with one. The handler holds a pointer to this object, so declare it before the
// layer.
struct Batches {
  RCLayer::RedisplayHandler Handler() {
    // A span does not own its rectangles, so they are copied out before the call returns.
    return [this](std::span<const Rect> rects) { batches.emplace_back(rects.begin(), rects.end()); };
  }
  std::vector<std::vector<Rect>> batches;
};

graphics::Image Cursor(int width, int height) { return graphics::Image::Filled(width, height, graphics::Color{1, 1, 1, 1}); }
// Zero bits let the cursor image through, so an all-zero mask shows all of it. Rows round up to
// whole bytes: 4 pixels take 1 byte, 10 take 2.
graphics::ImageMask OpaqueMask(int width, int height) {
  return graphics::ImageMask(std::vector<uint8_t>(std::size_t(height) * ((width + 7) / 8), 0), width, height,
                             std::size_t((width + 7) / 8));
}

// The cursor would cover (1, 1) to (4, 4), so green at (2, 2) shows that neither a screen nor a
// cursor is drawn until there is a bitmap.
TEST(RCLayer, RedrawBeforeAnyBitmapDrawsNothing) {
  RCLayer layer;
  auto target = graphics::BitmapContext::Create(8, 8, graphics::PixelLayout::kRgbIgnoredLast);
  target->Fill(target->Bounds(), graphics::Color{0, 1, 0, 1});
  layer.UpdateCursor(false, OpaqueMask(4, 4), Cursor(4, 4), 0, 0, ScreenPosition{1, 1});
  layer.DrawInContext(*target, target->Bounds());
  EXPECT_EQ(target->PixelAt(2, 2), Opaque(0, 255, 0));
}

TEST(RCLayer, NewBitmapRedrawsTheWholeFrame) {
  Batches redraws;
  RCLayer layer(redraws.Handler());
  layer.SetBitmapContext(graphics::BitmapContext::Create(30, 20, graphics::PixelLayout::kRgbaPremultiplied));
  EXPECT_EQ(redraws.batches, (std::vector<std::vector<Rect>>{{Rect(0, 0, 30, 20)}}));
}

TEST(RCLayer, MovingTheCursorRedrawsBothPlaces) {
  Batches redraws;
  RCLayer layer(redraws.Handler());
  layer.UpdateCursor(false, OpaqueMask(8, 8), Cursor(8, 8), 0, 0, ScreenPosition{10, 10});
  // Empty images and a hotspot of -1 mean "keep what is there": the 8 x 8 image and the (0, 0)
  // hotspot stay and only the place changes. The old rectangle has to be in the same batch, or the
  // cursor would remain visible where it was.
  layer.UpdateCursor(false, {}, {}, -1, -1, ScreenPosition{50, 50});
  ASSERT_EQ(redraws.batches.size(), 2u);
  EXPECT_EQ(redraws.batches[0], std::vector<Rect>{Rect(10, 10, 8, 8)});
  EXPECT_EQ(redraws.batches[1], (std::vector<Rect>{Rect(10, 10, 8, 8), Rect(50, 50, 8, 8)}));
}

TEST(RCLayer, NotFollowingTheHostKeepsTheHotspotInPlace) {
  RCLayer layer;
  layer.UpdateCursor(false, OpaqueMask(8, 8), Cursor(8, 8), 1, 1, ScreenPosition{10, 10});
  EXPECT_EQ(layer.CursorRect(), Rect(9, 9, 8, 8));
  layer.SetFollowHostPointer(false);
  // The hotspot goes from (1, 1) to (3, 3), so the image shifts by 1 - 3 = -2 each way, from 9 to
  // 7. The hotspot then still lies on 7 + 3 = 10.
  layer.UpdateCursor(true, {}, {}, 3, 3, ScreenPosition{100, 100});
  EXPECT_EQ(layer.CursorRect(), Rect(7, 7, 8, 8)) << "moved by (-2, -2), the position ignored";
  EXPECT_EQ(layer.GetPointerPosition(), (ScreenPosition{10, 10}));
  layer.SetFollowHostPointer(true);
  // Following again, the new position counts at once, with the kept hotspot: 100 - 3 = 97.
  layer.UpdateCursor(true, {}, {}, -1, -1, ScreenPosition{100, 100});
  EXPECT_EQ(layer.CursorRect(), Rect(97, 97, 8, 8));
}

// The image starts at (96, 194); adding the hotspot (4, 6) gives back the host's position rather
// than the image's corner.
TEST(RCLayer, PointerPositionIsWhereTheHotspotIsDrawn) {
  RCLayer layer;
  layer.UpdateCursor(false, OpaqueMask(8, 8), Cursor(8, 8), 4, 6, ScreenPosition{100, 200});
  EXPECT_EQ(layer.GetPointerPosition(), (ScreenPosition{100, 200}));
}

TEST(RCLayer, PositionOnlyUpdateWithoutACursorImageKeepsTheRect) {
  RCLayer layer;
  // With no image there is nothing to place, but the hotspot is remembered.
  layer.UpdateCursor(true, {}, {}, 2, 2, ScreenPosition{40, 40});
  EXPECT_EQ(layer.CursorRect(), kNoCursorRect);
  EXPECT_EQ(layer.Hotspot(), (ScreenPosition{2, 2}));
}

// A screen of (100, 150, 200) drawn through the frame buffer, with a layer
// wired as the screen wires it.
struct Screen {
  // The three channels differ, so a swapped byte order would show, and so do their inverses (155,
  // 105, 55), which the monochrome cursor test needs. The layer is declared before the buffer and
  // so destroyed after it, as the buffer keeps a plain pointer to it.
  Screen() {
    buffer.SetLayer(&layer);
    buffer.SetListener(&layer);
    buffer.Resize(24, 16, 4);
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 24 * 16; ++i) pixels.insert(pixels.end(), {0, 100, 150, 200});
    buffer.DrawRawPixels(pixels, ScreenRect(0, 0, 24, 16), pixel_format::kApp32);
    buffer.Flush();
  }
  RCLayer layer;
  RemoteFrameBuffer buffer;
};

TEST(RCLayer, MonochromeCursorDrawsThroughItsAndAndXorMasks) {
  Screen screen;
  // 10 x 2, mask rows of 2 bytes; the colour rows use the same rounded-up
  // two bytes, though 10 / 8 would say one.
  CursorShape shape;
  // Data holds the whole AND plane first, then the whole XOR plane, each Height x MaskStride = 4
  // bytes.
  shape.Width = 10;
  shape.Height = 2;
  shape.MaskStride = 2;
  shape.Planes = 1;
  shape.BitsPerPixel = 1;
  // Row 0: AND 0011111110, XOR 0101000001. Row 1: AND all 0, XOR 1000000000.
  shape.Data = {0x3F, 0xBF, 0x00, 0x00, 0x50, 0x40, 0x80, 0x00};
  screen.buffer.SetCursorShape(1, shape, false, 6);
  screen.buffer.SelectCursor(1);
  screen.buffer.SetPointer(4, 5, true);
  // No Flush is called after the pointer moves: cursor changes reach the layer without one.
  const graphics::Image shot = screen.layer.Snapshot();
  EXPECT_EQ(shot.PixelAt(4, 5), Opaque(0, 0, 0)) << "AND 0, XOR 0: black";
  EXPECT_EQ(shot.PixelAt(5, 5), Opaque(255, 255, 255)) << "AND 0, XOR 1: white";
  EXPECT_EQ(shot.PixelAt(6, 5), Opaque(100, 150, 200)) << "AND 1, XOR 0: the screen";
  EXPECT_EQ(shot.PixelAt(7, 5), Opaque(155, 105, 55)) << "AND 1, XOR 1: the screen inverted";
  // Column 13 - 4 = 9 is the second bit of the second byte: 0 in 0xBF and 1 in 0x40, hence white.
  // A one-byte stride would read other bits here.
  EXPECT_EQ(shot.PixelAt(13, 5), Opaque(255, 255, 255)) << "the row's second byte";
  EXPECT_EQ(shot.PixelAt(4, 6), Opaque(255, 255, 255)) << "row 1 starts two bytes on";
  EXPECT_EQ(shot.PixelAt(5, 6), Opaque(0, 0, 0));
  EXPECT_EQ(shot.PixelAt(14, 5), Opaque(100, 150, 200)) << "beside the cursor";
  EXPECT_EQ(shot.PixelAt(4, 7), Opaque(100, 150, 200)) << "below the cursor";
}

// The screen's own colour comes back without a new update, because the cursor is laid over the
// picture and never painted into the bitmap.
TEST(RCLayer, AfterClearCursorRedrawsShowNoCursor) {
  Screen screen;
  screen.layer.UpdateCursor(false, OpaqueMask(4, 4), Cursor(4, 4), 0, 0, ScreenPosition{2, 2});
  EXPECT_EQ(screen.layer.Snapshot().PixelAt(3, 3), Opaque(255, 255, 255));
  screen.layer.ClearCursor();
  EXPECT_EQ(screen.layer.Snapshot().PixelAt(3, 3), Opaque(100, 150, 200));
}

TEST(RCLayer, DrawInContextCopiesOnlyTheClip) {
  Screen screen;
  auto target = graphics::BitmapContext::Create(24, 16, graphics::PixelLayout::kRgbIgnoredLast);
  // This Rect is x, y, width, height, so it covers 2 to 4 both ways and (5, 5) is the first pixel
  // outside. ScreenRect, by contrast, takes left, top, right, bottom.
  screen.layer.DrawInContext(*target, Rect(2, 2, 3, 3));
  EXPECT_EQ(target->PixelAt(2, 2), Opaque(100, 150, 200));
  EXPECT_EQ(target->PixelAt(4, 4), Opaque(100, 150, 200));
  EXPECT_EQ(target->PixelAt(5, 5), Opaque(0, 0, 0));
  EXPECT_EQ(target->PixelAt(1, 1), Opaque(0, 0, 0));
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A small scripted screen: two monitors, a gradient update, a host image,
// a copied rectangle and the default cursor.
graphics::Image ScriptedSnapshot() {
  RCLayer layer;
  RemoteFrameBuffer buffer;
  buffer.SetLayer(&layer);
  buffer.SetListener(&layer);
  buffer.Resize(48, 32, 4);
  // Columns 21 to 26 and the outer edge belong to neither monitor, so the full-screen gradient
  // below is clipped there and the picture covers the band path of the pixel rows.
  buffer.SetMonitorLayout(ScreenRect(0, 0, 48, 32), {ScreenRect(5, 5, 21, 27), ScreenRect(27, 5, 43, 27)});
  // Red grows with x and green with y. The largest values, 47 * 5 = 235 and 31 * 8 = 248, still
  // fit a byte.
  std::vector<uint8_t> gradient;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) gradient.insert(gradient.end(), {0, uint8_t(x * 5), uint8_t(y * 8), 96});
  buffer.DrawRawPixels(gradient, ScreenRect(0, 0, 48, 32), pixel_format::kApp32);
  buffer.DrawHostPixels(graphics::EncodePng(graphics::Image::Filled(6, 6, graphics::Color{1, 1, 0, 1})),
                        ScreenRect(8, 8, 14, 14));
  // The source is columns and rows 7 to 14: the yellow square with one pixel of gradient around
  // it. It lands wholly inside the second monitor.
  buffer.CopyRect(ScreenPoint(7, 7), ScreenRect(30, 10, 38, 18));
  CursorShape noImage;
  // A shape without image data selects the default cursor.
  buffer.SetCursorShape(2, noImage, false, 6);
  buffer.SelectCursor(2);
  buffer.SetPointer(12, 18, true);
  buffer.Flush();
  return layer.Snapshot();
}

// Any intended change to drawing, clipping or the default cursor needs a new golden picture.
TEST(ScreenSnapshot, MatchesTheGoldenPicturePixelForPixel) {
  const std::filesystem::path data = KORVI_SCREEN_TEST_DATA;
  const std::filesystem::path golden = data / "scripted_screen.png";
  const std::filesystem::path actualPath = data / "scripted_screen.actual.png";
  const graphics::Image actual = ScriptedSnapshot();
  // Starts false so that an unreadable golden picture also leads to the actual one being written
  // out.
  bool same = false;
  try {
    const graphics::Image expected = graphics::DecodeImage(ReadFile(golden), {});
    // Sizes are compared first, so the loops read no pixel outside the golden picture.
    same = expected.Width() == actual.Width() && expected.Height() == actual.Height();
    for (int y = 0; same && y < actual.Height(); ++y)
      for (int x = 0; same && x < actual.Width(); ++x) same = expected.PixelAt(x, y) == actual.PixelAt(x, y);
  } catch (const graphics::GraphicsError& e) {
    ADD_FAILURE() << "golden picture unreadable: " << e.what();
  }
  if (!same) {
    graphics::WritePngFile(actual, actualPath);
    ADD_FAILURE() << "the snapshot differs from " << golden << "; it is written to " << actualPath;
  }
}

TEST(ScreenSnapshot, SavesAsAPngFileThatReadsBack) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("korvi_snapshot_" + std::to_string(::getpid()) + ".png");
  Screen screen;
  screen.layer.SaveSnapshotPng(path);
  const graphics::Image back = graphics::DecodeImage(ReadFile(path), {});
  std::filesystem::remove(path);
  EXPECT_EQ(back.Width(), 24);
  EXPECT_EQ(back.PixelAt(23, 15), Opaque(100, 150, 200));
}

// The picture for a file is drawn and written a band of rows at a time; the
// file shows exactly what a whole snapshot shows, the cursor too where it
// straddles two bands, and later updates show in a held picture.
TEST(ScreenSnapshot, APictureWrittenInBandsIsTheSnapshotPixelForPixel) {
  // Two full bands and a short one of 13 rows, so both a band boundary and an incomplete last band
  // are covered.
  const int width = 37, height = graphics::kPngBandRows * 2 + 13;
  RCLayer layer;
  RemoteFrameBuffer buffer;
  buffer.SetLayer(&layer);
  buffer.SetListener(&layer);
  buffer.Resize(width, height, 4);
  std::vector<uint8_t> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.insert(pixels.end(), {0, uint8_t(x * 6), uint8_t(y), uint8_t(x ^ y)});
  buffer.DrawRawPixels(pixels, ScreenRect(0, 0, width, height), pixel_format::kApp32);
  CursorShape noImage;
  buffer.SetCursorShape(2, noImage, false, 6);
  buffer.SelectCursor(2);
  // Four rows above the end of the first band, so the arrow continues into the second.
  buffer.SetPointer(9, graphics::kPngBandRows - 4, true);
  buffer.Flush();
  const RCLayer::Picture picture = layer.CurrentPicture();
  ASSERT_FALSE(picture.IsEmpty());
  EXPECT_EQ(picture.Width(), width);
  EXPECT_EQ(picture.Height(), height);
  // Drawn on after the picture was taken: the held picture is the live
  // screen, not a copy.
  buffer.DrawRawPixels(std::vector<uint8_t>{0, 1, 2, 3}, ScreenRect(30, 100, 31, 101), pixel_format::kApp32);
  // Taken after the late pixel, so it shows what the held picture should show. That pixel lies in
  // row 100, so the height must be at least 101, which needs kPngBandRows to be 44 or more.
  const graphics::Image expected = layer.Snapshot();

  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("korvi_bands_" + std::to_string(::getpid()) + ".png");
  picture.WritePng(path);
  const graphics::Image back = graphics::DecodeImage(ReadFile(path), {});
  std::filesystem::remove(path);
  ASSERT_EQ(back.Width(), width);
  ASSERT_EQ(back.Height(), height);
  // Counted rather than expected one by one, so a failure prints one number instead of thousands
  // of lines.
  int differing = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) differing += back.PixelAt(x, y) != expected.PixelAt(x, y);
  EXPECT_EQ(differing, 0);
  // Checked against fixed numbers, since a snapshot and a file that both missed the late update
  // would still agree.
  EXPECT_EQ(back.PixelAt(30, 100), Opaque(1, 2, 3));
  // The default arrow's black edge is there, across the band's end.
  EXPECT_EQ(back.PixelAt(9, graphics::kPngBandRows - 4), expected.PixelAt(9, graphics::kPngBandRows - 4));
}

// CurrentPicture itself does not throw without a bitmap; it gives an empty picture, and only
// writing that one fails.
TEST(ScreenSnapshot, NoPictureBeforeAnyBitmap) {
  RCLayer layer;
  EXPECT_TRUE(layer.CurrentPicture().IsEmpty());
  EXPECT_THROW(layer.CurrentPicture().WritePng(std::filesystem::temp_directory_path() / "korvi_none.png"),
               graphics::GraphicsError);
}

}  // namespace
}  // namespace korvi
