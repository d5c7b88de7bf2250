/*
 * Feeds one watch a table of screens at made-up times, so a row's outcome depends on the rows
 * before it, and separately checks how SameImage compares images.
 */
#include <gtest/gtest.h>

#include "app/shell/program/ScreenSettleWatch.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;
using graphics::Image;

TEST(ScreenSettleWatchTest, SettlesOnceForEachQuietTimeOfAnUnchangedScreen) {
  ScreenSettleWatch watch(500ms);
  const auto t0 = ScreenSettleWatch::Clock::time_point{};
  const Image blue = Image::Filled(8, 4, graphics::Color{0, 0, 1, 1});
  const Image red = Image::Filled(8, 4, graphics::Color{1, 0, 0, 1});
  struct Step {
    Image screen;
    std::chrono::milliseconds at;
    bool settles;
  };
  const Step steps[] = {
      {Image(), 0ms, false},    // nothing shown yet
      {Image(), 900ms, false},  // still nothing: an empty screen never settles
      {blue, 1000ms, false},    {blue, 1400ms, false},
      {red, 1450ms, false},     // changed: the quiet time starts again
      {red, 1900ms, false},     {red, 1950ms, true},
      {red, 3000ms, false},     // once for each settling
      {blue, 3100ms, false},    // changed again
      {blue, 3500ms, false},    {blue, 3600ms, true},
      {blue, 9000ms, false},
  };
  for (const auto& step : steps) {
    // The quiet time counts as reached at exactly 500 ms: red first seen at 1450 gives false at
    // 1900 (450 ms) and true at 1950.
    EXPECT_EQ(watch.Look(step.screen, t0 + step.at), step.settles) << step.at.count();
    // Settled() stays true after the first settling, even when blue replaces red at 3100 and Look
    // starts a new wait.
    EXPECT_EQ(watch.Settled(), step.at >= 1950ms) << step.at.count();
  }
}

TEST(ScreenSettleWatchTest, SameImageComparesSizeAndPixels) {
  const Image a = Image::Filled(3, 2, graphics::Color{0.2, 0.4, 0.6, 1});
  EXPECT_TRUE(SameImage(a, Image::Filled(3, 2, graphics::Color{0.2, 0.4, 0.6, 1})));
  // Both images hold six pixels of the same colour, so only the swapped width and height can tell
  // them apart.
  EXPECT_FALSE(SameImage(a, Image::Filled(2, 3, graphics::Color{0.2, 0.4, 0.6, 1})));
  EXPECT_FALSE(SameImage(a, Image::Filled(3, 2, graphics::Color{0.2, 0.4, 0.7, 1})));
  EXPECT_FALSE(SameImage(a, Image()));
  EXPECT_TRUE(SameImage(Image(), Image()));
}

}  // namespace
}  // namespace korvi
