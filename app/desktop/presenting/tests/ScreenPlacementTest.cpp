#include "app/desktop/presenting/ScreenPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace korvi {
namespace {

TEST(ScreenPlacement, SmallerScreenIsCentredOnWholePixelsLargerStartsAtTheCorner) {
  struct Case {
    double areaWidth, areaHeight;
    int32_t width, height;
    double zoom;
    double x, y;
  };
  const Case cases[] = {
      {1000, 600, 1024, 768, 600.0 / 768, 100, 0},  // fitted by height: centred across
      {1024, 700, 1024, 768, 1, 0, 0},              // larger than the area: scrolled, not centred
      {1025, 800, 800, 600, 1, 112, 100},           // an odd gap leaves the extra pixel on the right
      {500, 500, 100, 100, 3, 100, 100},
  };
  for (const Case& c : cases) {
    const ScreenPlacement p = ScreenPlacement::In(c.areaWidth, c.areaHeight, c.width, c.height, c.zoom);
    EXPECT_EQ(p.x, c.x) << c.areaWidth << "x" << c.areaHeight << " at " << c.zoom;
    EXPECT_EQ(p.y, c.y) << c.areaWidth << "x" << c.areaHeight << " at " << c.zoom;
  }
}

// Each area pixel maps back to the host pixel painted at its centre (the one
// sampled there at 1:1 and enlarged): a click lands on the pixel the user
// sees, and at every zoom from 1:1 up every host pixel can be clicked.
TEST(ScreenPlacement, AreaPixelsMapBackToTheHostPixelDrawnThere) {
  for (double zoom : {1.0, 1.25, 1.5, 2.0, 3.0}) {
    const ScreenPlacement p = ScreenPlacement::In(1000, 900, 300, 200, zoom);
    std::vector<bool> reached(300);
    for (int32_t area = int32_t(p.x); area < int32_t(p.x) + ZoomedLength(300, zoom); ++area) {
      const int32_t drawn = int32_t(std::floor((area + 0.5 - p.x) / zoom));
      ASSERT_EQ(int32_t(p.ToScreen(area, p.y).x), drawn) << "area x " << area << " at zoom " << zoom;
      if (drawn >= 0 && drawn < 300) reached[std::size_t(drawn)] = true;
    }
    for (std::size_t host = 0; host < reached.size(); ++host) EXPECT_TRUE(reached[host]) << host << " at " << zoom;
  }
}

TEST(ScreenPlacement, ZoomStepsStayWithinTheViewsRange) {
  struct Case {
    double zoom;
    bool up;
    double minimum, maximum, next;
  };
  const Case cases[] = {
      {1, true, 0.5, 10, 1.25},    {1, false, 0.5, 10, 0.9},   {0.53, true, 0.53, 10, 0.67},
      {0.53, false, 0.53, 10, 0.53}, {10, true, 0.5, 10, 10},  {8, true, 0.5, 9, 9},
      {1.1, false, 0.5, 10, 1},    {1.1, true, 0.5, 10, 1.25},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(NextZoomStep(c.zoom, c.up, c.minimum, c.maximum), c.next) << c.zoom << (c.up ? " up" : " down");
  }
}

}  // namespace
}  // namespace korvi
