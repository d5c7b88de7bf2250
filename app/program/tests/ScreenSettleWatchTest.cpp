#include <gtest/gtest.h>

#include "app/program/ScreenSettleWatch.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;

TEST(ScreenSettleWatchTest, SettlesOnceForEachQuietTimeOfAnUnchangedScreen) {
  ScreenSettleWatch watch(500ms);
  const auto t0 = ScreenSettleWatch::Clock::time_point{};
  struct Step {
    std::optional<uint64_t> changes;
    std::chrono::milliseconds at;
    bool settles;
  };
  const Step steps[] = {
      {std::nullopt, 0ms, false},    // nothing shown yet
      {std::nullopt, 900ms, false},  // still nothing: no screen never settles
      {4, 1000ms, false},    {4, 1400ms, false},
      {9, 1450ms, false},     // drawn on: the quiet time starts again
      {9, 1900ms, false},     {9, 1950ms, true},
      {9, 3000ms, false},     // once for each settling
      {10, 3100ms, false},    // drawn on again
      {10, 3500ms, false},    {10, 3600ms, true},
      {10, 9000ms, false},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(watch.Look(step.changes, t0 + step.at), step.settles) << step.at.count();
    EXPECT_EQ(watch.Settled(), step.at >= 1950ms) << step.at.count();
  }
}

TEST(ScreenSettleWatchTest, AScreenThatGoesAwayStartsOverWhenItComesBack) {
  ScreenSettleWatch watch(500ms);
  const auto t0 = ScreenSettleWatch::Clock::time_point{};
  EXPECT_FALSE(watch.Look(3, t0));
  EXPECT_FALSE(watch.Look(std::nullopt, t0 + 400ms));
  // The same count as before the gap is a new screen all the same.
  EXPECT_FALSE(watch.Look(3, t0 + 600ms));
  EXPECT_FALSE(watch.Look(3, t0 + 1000ms));
  EXPECT_TRUE(watch.Look(3, t0 + 1100ms));
}

}  // namespace
}  // namespace korvi
