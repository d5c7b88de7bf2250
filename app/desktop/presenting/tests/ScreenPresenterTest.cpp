#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "app/desktop/presenting/ScreenPresenter.h"
#include "app/frontend/screen/RCLayer.h"
#include "remotecontrol/screen/CursorShape.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"

namespace korvi {
namespace {

using graphics::Rect;

// The cursor only inverts what lies under it (the mask keeps every pixel), so
// a cursor drawn twice over the same pixels cancels out and shows as missing.
graphics::Image WhiteCursor(int side) { return graphics::Image::Filled(side, side, graphics::Color{1, 1, 1, 1}); }
graphics::ImageMask KeepEverythingMask(int side) {
  const std::size_t stride = std::size_t((side + 7) / 8);
  return graphics::ImageMask(std::vector<uint8_t>(stride * std::size_t(side), 0xFF), side, side, stride);
}

// Every pixel the window paints (the surface on black, the cursor patch over
// it) against the layer's own snapshot.
void ExpectSurfaceShowsLayer(const ScreenPresenter& presenter, const RCLayer& layer) {
  const graphics::Image expected = layer.Snapshot();
  auto surface = presenter.Surface();
  ASSERT_TRUE(surface);
  ASSERT_EQ(surface->Width(), expected.Width());
  ASSERT_EQ(surface->Height(), expected.Height());
  const RCLayer::CursorPatch& cursor = presenter.Cursor();
  int wrong = 0;
  for (int32_t y = 0; y < expected.Height(); ++y) {
    for (int32_t x = 0; x < expected.Width(); ++x) {
      const bool onCursor = !cursor.image.IsEmpty() && x >= cursor.rect.X && x < cursor.rect.Right() &&
                            y >= cursor.rect.Y && y < cursor.rect.Bottom();
      graphics::Rgba shown = onCursor ? cursor.image.PixelAt(x - int32_t(cursor.rect.X), y - int32_t(cursor.rect.Y))
                                      : surface->PixelAt(x, y);
      shown.Alpha = 255;  // premultiplied over black
      if (shown != expected.PixelAt(x, y) && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(wrong, 0);
}

struct Fixture {
  Fixture() {
    bitmap->Fill(bitmap->Bounds(), graphics::Color{0.2, 0.4, 0.6, 1});
    layer.SetFrame(Rect(0, 0, 40, 30));
    layer.SetBitmapContext(bitmap);
  }
  std::shared_ptr<graphics::BitmapContext> bitmap =
      graphics::BitmapContext::Create(40, 30, graphics::PixelLayout::kRgbaPremultiplied);
  std::shared_ptr<RCLayer> shared = std::make_shared<RCLayer>();
  RCLayer& layer = *shared;
  std::atomic<int> wakes{0};
  ScreenPresenter presenter{shared, [this] { ++wakes; }};
};

TEST(ScreenPresenter, FirstPresentDrawsTheWholeLayer) {
  Fixture f;
  EXPECT_EQ(f.wakes.load(), 1);
  const auto drawn = f.presenter.Present();
  EXPECT_EQ(drawn, std::vector<Rect>{Rect(0, 0, 40, 30)});
  ExpectSurfaceShowsLayer(f.presenter, f.layer);
}

TEST(ScreenPresenter, OnlyChangedRectanglesAreRedrawnAndOneWakePerBatch) {
  Fixture f;
  f.presenter.Present();
  f.bitmap->Fill(Rect(2, 3, 5, 4), graphics::Color{1, 0, 0, 1});
  f.bitmap->Fill(Rect(20, 20, 2.5, 1), graphics::Color{0, 1, 0, 1});
  f.layer.InvalidateRect(Rect(2, 3, 5, 4));
  f.layer.InvalidateRect(Rect(20, 20, 2.5, 1));
  EXPECT_EQ(f.wakes.load(), 2);
  EXPECT_EQ(f.presenter.Present(), (std::vector<Rect>{Rect(2, 3, 5, 4), Rect(20, 20, 3, 1)}));
  ExpectSurfaceShowsLayer(f.presenter, f.layer);
  EXPECT_TRUE(f.presenter.Present().empty());
}

// An update that covers part of the cursor must not invert the rest of the
// cursor a second time.
TEST(ScreenPresenter, UpdateUnderPartOfTheCursorKeepsTheCursorWhole) {
  Fixture f;
  f.layer.UpdateCursor(false, KeepEverythingMask(8), WhiteCursor(8), 0, 0, ScreenPosition{10, 10});
  f.presenter.Present();
  ExpectSurfaceShowsLayer(f.presenter, f.layer);
  f.bitmap->Fill(Rect(12, 12, 3, 3), graphics::Color{1, 1, 0, 1});
  f.layer.InvalidateRect(Rect(12, 12, 3, 3));
  EXPECT_EQ(f.presenter.Present(), std::vector<Rect>{Rect(10, 10, 8, 8)});
  ExpectSurfaceShowsLayer(f.presenter, f.layer);
  // Moving the cursor redraws where it was and where it is.
  f.layer.UpdateCursor(false, {}, {}, -1, -1, ScreenPosition{14, 14});
  f.presenter.Present();
  ExpectSurfaceShowsLayer(f.presenter, f.layer);
}

// The window shows the frame buffer's own bitmap: no copy of the screen.
TEST(ScreenPresenter, TheSurfaceIsTheFrameBuffersOwnBitmap) {
  Fixture f;
  f.presenter.Present();
  EXPECT_EQ(f.presenter.Surface(), f.bitmap);
  EXPECT_TRUE(f.presenter.Cursor().image.IsEmpty());
  f.layer.UpdateCursor(false, KeepEverythingMask(8), WhiteCursor(8), 0, 0, ScreenPosition{36, 26});
  f.presenter.Present();
  // A cursor over the edge: the patch covers only what lies on the screen.
  EXPECT_EQ(f.presenter.Cursor().rect, Rect(36, 26, 4, 4));
  ExpectSurfaceShowsLayer(f.presenter, f.layer);
}

TEST(ScreenPresenter, NewDesktopSizeMakesANewSurface) {
  Fixture f;
  f.presenter.Present();
  auto bigger = graphics::BitmapContext::Create(64, 48, graphics::PixelLayout::kRgbaPremultiplied);
  bigger->Fill(bigger->Bounds(), graphics::Color{0, 0, 1, 1});
  f.layer.SetFrame(Rect(0, 0, 64, 48));
  f.layer.SetBitmapContext(bigger);
  EXPECT_EQ(f.presenter.Present(), std::vector<Rect>{Rect(0, 0, 64, 48)});
  ExpectSurfaceShowsLayer(f.presenter, f.layer);
}

TEST(ScreenPresenter, AFloodOfRectanglesIsMergedIntoOne) {
  Fixture f;
  f.presenter.Present();
  for (int i = 0; i < int(kMaxPendingPresentRects) * 3; ++i) {
    f.bitmap->Fill(Rect(i % 40, i % 30, 1, 1), graphics::Color{1, 1, 1, 1});
    f.layer.InvalidateRect(Rect(i % 40, i % 30, 1, 1));
  }
  EXPECT_LE(f.presenter.Present().size(), kMaxPendingPresentRects);
  ExpectSurfaceShowsLayer(f.presenter, f.layer);
}

// The frame buffer's own path: host pixels in, the same pixels in the window.
TEST(ScreenPresenter, HostUpdatesThroughTheFrameBufferReachTheSurface) {
  auto shared = std::make_shared<RCLayer>();
  RCLayer& layer = *shared;
  RemoteFrameBuffer buffer;
  buffer.SetLayer(&layer);
  buffer.SetListener(&layer);
  ScreenPresenter presenter(shared, {});
  buffer.Resize(32, 16, 4);
  presenter.Present();
  std::vector<uint8_t> pixels(8 * 8 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
  buffer.DrawRawPixels(pixels, ScreenRect(4, 4, 12, 12), pixel_format::kApp32);
  buffer.Flush();
  EXPECT_EQ(presenter.Present(), std::vector<Rect>{Rect(4, 4, 8, 8)});
  ExpectSurfaceShowsLayer(presenter, layer);
}

// The pointer moving changes no pixel of the screen: the window redraws the
// cursor's patch alone, and the screen's pixels only where the host drew.
TEST(ScreenPresenter, APointerMoveRedrawsTheCursorAlone) {
  auto shared = std::make_shared<RCLayer>();
  RemoteFrameBuffer buffer;
  buffer.SetLayer(shared.get());
  buffer.SetListener(shared.get());
  std::atomic<int> wakes{0};
  ScreenPresenter presenter(shared, [&] { ++wakes; });
  buffer.Resize(32, 16, 4);
  CursorShape shape;
  shape.Width = 8;
  shape.Height = 1;
  shape.MaskStride = 1;
  shape.Planes = 1;
  shape.BitsPerPixel = 1;
  shape.Data = {0x00, 0xFF};
  buffer.SetCursorShape(1, shape, false, 6);
  buffer.SelectCursor(1);
  buffer.SetPointer(2, 2, true);
  presenter.Present();
  const int before = wakes.load();

  buffer.SetPointer(10, 8, true);
  EXPECT_GT(wakes.load(), before) << "a move asks for a present";
  EXPECT_EQ(presenter.Present(), std::vector<Rect>{}) << "no screen pixel to redraw";
  EXPECT_TRUE(presenter.CursorRedrawn());
  EXPECT_EQ(presenter.Cursor().rect, shared->CursorRect());
  EXPECT_FALSE(presenter.Cursor().image.IsEmpty());

  // Nothing new: nothing redrawn.
  EXPECT_EQ(presenter.Present(), std::vector<Rect>{});
  EXPECT_FALSE(presenter.CursorRedrawn());

  // The host draws: its pixels are redrawn, and the patch with them.
  std::vector<uint8_t> pixels(4 * 4 * 4, 0x7F);
  buffer.DrawRawPixels(pixels, ScreenRect(20, 2, 24, 6), pixel_format::kApp32);
  buffer.Flush();
  EXPECT_EQ(presenter.Present(), std::vector<Rect>{Rect(20, 2, 4, 4)});
  EXPECT_TRUE(presenter.CursorRedrawn());
}

TEST(PlanRedraw, CutsToWholePixelsAndMergesWhatTouchesTheCursor) {
  const Rect bounds(0, 0, 100, 100);
  const Rect cursor(50, 50, 10, 10);
  struct Case {
    std::vector<Rect> in;
    std::vector<Rect> out;
  };
  const Case cases[] = {
      {{Rect(1.5, 2.25, 3, 3)}, {Rect(1, 2, 4, 4)}},
      {{Rect(-10, -10, 20, 20)}, {Rect(0, 0, 10, 10)}},
      {{Rect(200, 200, 5, 5), Rect(0, 0, 0, 5)}, {}},
      {{Rect(0, 0, 1e308, 1e308)}, {Rect(0, 0, 100, 100)}},
      {{Rect(55, 55, 2, 2)}, {Rect(50, 50, 10, 10)}},
      {{Rect(58, 58, 10, 10), Rect(1, 1, 1, 1), Rect(45, 45, 6, 6)}, {Rect(1, 1, 1, 1), Rect(45, 45, 23, 23)}},
      {{Rect(60, 60, 4, 4)}, {Rect(60, 60, 4, 4)}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlanRedraw(c.in, cursor, bounds), c.out);
  EXPECT_EQ(PlanRedraw(std::vector<Rect>{Rect(55, 55, 2, 2)}, kNoCursorRect, bounds),
            std::vector<Rect>{Rect(55, 55, 2, 2)});
}

}  // namespace
}  // namespace korvi
