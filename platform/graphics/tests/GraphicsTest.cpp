#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/PngOutput.h"
#include "platform/graphics/TextFont.h"
#include "testsupport/JpegTestImage.h"

namespace korvi::graphics {
namespace {

constexpr Rgba kOpaque(uint8_t r, uint8_t g, uint8_t b) { return Rgba{r, g, b, 255}; }

TEST(PixelLayouts, EachLayoutReadsItsOwnByteOrder) {
  struct Case {
    PixelLayout layout;
    std::vector<uint8_t> bytes;
    Rgba expected;
  };
  const Case cases[] = {
      {PixelLayout::kRgbaPremultiplied, {10, 20, 30, 255}, kOpaque(10, 20, 30)},
      {PixelLayout::kRgbaPremultiplied, {10, 20, 30, 128}, Rgba{10, 20, 30, 128}},
      {PixelLayout::kIgnoredFirstRgb, {99, 10, 20, 30}, kOpaque(10, 20, 30)},
      {PixelLayout::kRgbIgnoredLast, {10, 20, 30, 99}, kOpaque(10, 20, 30)},
  };
  for (const Case& c : cases) {
    const Image image = Image::FromPixels(c.bytes, 1, 1, 4, c.layout);
    EXPECT_EQ(image.PixelAt(0, 0), c.expected) << int(c.layout);
  }
}

TEST(PixelLayouts, BytesThatDoNotCoverTheRowsAreRefused) {
  const std::vector<uint8_t> bytes(4 * 2 * 2 - 1);
  EXPECT_THROW(Image::FromPixels(bytes, 2, 2, 8, PixelLayout::kIgnoredFirstRgb), GraphicsError);
  EXPECT_THROW(Image::FromPixels(bytes, 2, 2, 4, PixelLayout::kIgnoredFirstRgb), GraphicsError);
  EXPECT_THROW(ImageMask(bytes, 9, 2, 1), GraphicsError);
  EXPECT_THROW(BitmapContext::Create(kMaxBitmapSide + 1, 1, PixelLayout::kRgbIgnoredLast), GraphicsError);
}

TEST(BitmapContext, AlphaBitmapStartsTransparentAndOpaqueOnesBlack) {
  EXPECT_EQ(BitmapContext::Create(2, 2, PixelLayout::kRgbaPremultiplied)->PixelAt(1, 1), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(BitmapContext::Create(2, 2, PixelLayout::kIgnoredFirstRgb)->PixelAt(1, 1), kOpaque(0, 0, 0));
}

TEST(BitmapContext, ClipToRectListLimitsLaterDrawing) {
  auto bitmap = BitmapContext::Create(10, 10, PixelLayout::kRgbaPremultiplied);
  const Rect rects[] = {{0, 0, 2, 2}, {5, 5, 3, 3}};
  bitmap->ClipToRects(rects);
  bitmap->Fill(bitmap->Bounds(), Color{1, 0, 0, 1});
  EXPECT_EQ(bitmap->PixelAt(1, 1), kOpaque(255, 0, 0));
  EXPECT_EQ(bitmap->PixelAt(7, 7), kOpaque(255, 0, 0));
  EXPECT_EQ(bitmap->PixelAt(3, 3), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(bitmap->PixelAt(8, 8), (Rgba{0, 0, 0, 0}));
}

TEST(BitmapContext, BlendModesCombineSourceAndDestination) {
  struct Case {
    BlendMode mode;
    std::vector<uint8_t> sourceRgba;
    Rgba expected;
  };
  // The destination is opaque (100, 150, 200).
  const Case cases[] = {
      {BlendMode::kCopy, {10, 20, 30, 255}, kOpaque(10, 20, 30)},
      {BlendMode::kCopy, {0, 0, 0, 0}, Rgba{0, 0, 0, 0}},
      {BlendMode::kNormal, {0, 0, 0, 0}, kOpaque(100, 150, 200)},
      {BlendMode::kNormal, {10, 20, 30, 255}, kOpaque(10, 20, 30)},
      {BlendMode::kDifference, {255, 255, 255, 255}, kOpaque(155, 105, 55)},
      {BlendMode::kDifference, {0, 0, 0, 255}, kOpaque(100, 150, 200)},
      {BlendMode::kDifference, {120, 100, 250, 255}, kOpaque(20, 50, 50)},
  };
  for (const Case& c : cases) {
    auto bitmap = BitmapContext::Create(3, 3, PixelLayout::kRgbaPremultiplied);
    bitmap->Fill(bitmap->Bounds(), ColorFromBytes(100, 150, 200));
    bitmap->DrawImage(Image::FromPixels(c.sourceRgba, 1, 1, 4, PixelLayout::kRgbaPremultiplied), Rect(1, 1, 1, 1),
                      c.mode);
    EXPECT_EQ(bitmap->PixelAt(1, 1), c.expected) << int(c.mode);
    EXPECT_EQ(bitmap->PixelAt(0, 0), kOpaque(100, 150, 200)) << "outside the destination";
    EXPECT_EQ(bitmap->PixelAt(2, 2), kOpaque(100, 150, 200)) << "outside the destination";
  }
}

TEST(BitmapContext, MaskWithStrideShowsTheImageOnlyWhereBitsAreZero) {
  // 3 x 2 mask, rows 2 bytes apart; bit patterns 010 and 101 (the padding is set).
  const std::vector<uint8_t> bits = {0b01011111, 0xFF, 0b10111111, 0xFF};
  const ImageMask mask(bits, 3, 2, 2);
  auto bitmap = BitmapContext::Create(3, 2, PixelLayout::kRgbIgnoredLast);
  bitmap->Fill(bitmap->Bounds(), Color{1, 1, 1, 1});
  bitmap->DrawImageMasked(Image::Filled(3, 2, Color{0, 0, 0, 1}), mask, Rect(0, 0, 3, 2), BlendMode::kNormal);
  const bool black[2][3] = {{true, false, true}, {false, true, false}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(mask.IsMaskedOut(x, y), !black[y][x]);
      EXPECT_EQ(bitmap->PixelAt(x, y), black[y][x] ? kOpaque(0, 0, 0) : kOpaque(255, 255, 255)) << x << "," << y;
    }
  }
}

TEST(BitmapContext, GreyBitsAreBlackAndWhite) {
  const std::vector<uint8_t> bits = {0b10100000, 0, 0b01000000, 0};
  const Image image = Image::FromGreyBits(bits, 3, 2, 2);
  EXPECT_EQ(image.PixelAt(0, 0), kOpaque(255, 255, 255));
  EXPECT_EQ(image.PixelAt(1, 0), kOpaque(0, 0, 0));
  EXPECT_EQ(image.PixelAt(1, 1), kOpaque(255, 255, 255));
}

TEST(BitmapContext, DrawingFarOutsideOrWithBrokenRectsTouchesNothing) {
  auto bitmap = BitmapContext::Create(4, 4, PixelLayout::kRgbaPremultiplied);
  const Image red = Image::Filled(2, 2, Color{1, 0, 0, 1});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Rect rects[] = {{1e12, 1e12, 2, 2}, {-1e12, 0, 2, 2}, {nan, 0, 2, 2}, {0, 0, -2, 2}, {0, 0, 0, 0},
                        {-2, -2, 2, 2}};
  for (const Rect& r : rects) {
    bitmap->DrawImage(red, r, BlendMode::kCopy);
    bitmap->Fill(r, Color{1, 0, 0, 1});
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bitmap->PixelAt(x, y), (Rgba{0, 0, 0, 0}));
  // Still usable afterwards.
  bitmap->DrawImage(red, Rect(3, 3, 2, 2), BlendMode::kCopy);
  EXPECT_EQ(bitmap->PixelAt(3, 3), kOpaque(255, 0, 0));
}

TEST(BitmapContext, CopyImageCropsToTheBitmap) {
  auto bitmap = BitmapContext::Create(4, 4, PixelLayout::kRgbaPremultiplied);
  bitmap->Fill(Rect(2, 2, 2, 2), Color{0, 1, 0, 1});
  const Image part = bitmap->CopyImage(Rect(2, 2, 10, 10));
  EXPECT_EQ(part.Width(), 2);
  EXPECT_EQ(part.Height(), 2);
  EXPECT_EQ(part.PixelAt(1, 1), kOpaque(0, 255, 0));
  EXPECT_TRUE(bitmap->CopyImage(Rect(4, 0, 3, 3)).IsEmpty());
  EXPECT_TRUE(bitmap->CopyImage(Rect(-5, -5, 2, 2)).IsEmpty());
}

TEST(BitmapContext, TakenImageNeverChangesAfterwards) {
  auto bitmap = BitmapContext::Create(2, 2, PixelLayout::kRgbIgnoredLast);
  bitmap->Fill(bitmap->Bounds(), Color{0, 0, 1, 1});
  auto sharedCopy = bitmap;
  const Image copied = BitmapContext::TakeImage(bitmap);
  sharedCopy->Fill(sharedCopy->Bounds(), Color{1, 0, 0, 1});
  EXPECT_EQ(copied.PixelAt(1, 1), kOpaque(0, 0, 255)) << "a context someone else holds is copied";
  sharedCopy.reset();
  const Image taken = BitmapContext::TakeImage(std::move(bitmap));
  EXPECT_EQ(taken.PixelAt(1, 1), kOpaque(255, 0, 0));
}

TEST(ImageDecoder, PngRoundTripsThroughTheEncoder) {
  std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 255, 0, 128, 0, 128, 0, 0, 0, 0};
  const Image image = Image::FromPixels(rgba, 2, 2, 8, PixelLayout::kRgbaPremultiplied);
  const Image decoded = DecodeImage(EncodePng(image), {});
  ASSERT_EQ(decoded.Width(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(decoded.PixelAt(x, y), image.PixelAt(x, y));
}

TEST(ImageDecoder, JpegDecodesOpaque) {
  const Image decoded = DecodeImage(testing::SolidJpeg(16, 8, 200, 40, 90), {});
  ASSERT_EQ(decoded.Width(), 16);
  ASSERT_EQ(decoded.Height(), 8);
  const Rgba p = decoded.PixelAt(5, 5);
  EXPECT_EQ(p.Alpha, 255);
  EXPECT_NEAR(p.Red, 200, 3);
  EXPECT_NEAR(p.Green, 40, 3);
  EXPECT_NEAR(p.Blue, 90, 3);
}

TEST(ImageDecoder, OversizedBrokenAndForeignImagesAreErrors) {
  const std::vector<uint8_t> png = EncodePng(Image::Filled(64, 64, Color{1, 0, 0, 1}));
  const std::vector<uint8_t> jpeg = testing::SolidJpeg(64, 64, 1, 2, 3);
  const ImageDecodeLimits small{64, 64, 64 * 63};
  EXPECT_THROW(DecodeImage(png, small), GraphicsError);
  EXPECT_THROW(DecodeImage(jpeg, small), GraphicsError);
  EXPECT_THROW(DecodeImage(png, ImageDecodeLimits{63, 64, 1 << 20}), GraphicsError);
  EXPECT_THROW(DecodeImage(jpeg, ImageDecodeLimits{64, 63, 1 << 20}), GraphicsError);
  for (std::size_t cut : {std::size_t{8}, std::size_t{30}, png.size() / 2, png.size() - 13}) {
    EXPECT_THROW(DecodeImage(std::span(png).first(cut), {}), GraphicsError) << cut;
  }
  for (std::size_t cut : {std::size_t{3}, std::size_t{40}, jpeg.size() / 2, jpeg.size() - 2}) {
    EXPECT_THROW(DecodeImage(std::span(jpeg).first(cut), {}), GraphicsError) << cut;
  }
  std::vector<uint8_t> damaged = png;
  damaged[40] ^= 0xFF;
  EXPECT_THROW(DecodeImage(damaged, {}), GraphicsError);
  EXPECT_THROW(DecodeImage(std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}, {}), GraphicsError);
  EXPECT_THROW(DecodeImage(std::vector<uint8_t>{}, {}), GraphicsError);
}

TEST(TextFont, MonospacedCellsAndTextInTheirColour) {
  const TextFont font("DejaVu Sans Mono", 12);
  const FontMetrics metrics = font.Metrics();
  EXPECT_GT(metrics.Ascent, 5);
  EXPECT_GT(metrics.Descent, 0);
  const double one = font.MeasureWidth("W");
  EXPECT_GT(one, 3);
  EXPECT_NEAR(font.MeasureWidth("WWWW"), 4 * one, 0.01);
  auto bitmap = BitmapContext::Create(int(one * 2) + 1, int(metrics.Ascent + metrics.Descent) + 1,
                                      PixelLayout::kIgnoredFirstRgb);
  bitmap->DrawText(font, "HH", 0, metrics.Ascent, Color{1, 1, 0, 1});
  int yellow = 0;
  for (int y = 0; y < bitmap->Height(); ++y) {
    for (int x = 0; x < bitmap->Width(); ++x) {
      const Rgba p = bitmap->PixelAt(x, y);
      EXPECT_TRUE(p == kOpaque(0, 0, 0) || p == kOpaque(255, 255, 0)) << "no antialiased edges";
      yellow += p == kOpaque(255, 255, 0);
    }
  }
  EXPECT_GT(yellow, 10);
}

}  // namespace
}  // namespace korvi::graphics
