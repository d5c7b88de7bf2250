// Touches and pointer readings become whole remote pixels on the screen,
// whatever number comes in.
#include "app/frontend/remoteview/PointerGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvi {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PointerGeometry, PointsAreHeldOnTheScreenAndCutTowardZero) {
  struct Case {
    ui::Point point;
    ui::Size screen;
    PointerPosition pixel;
  };
  const Case cases[] = {
      {{12.7, 40.2}, {200, 100}, {12, 40}},
      {{199.99, 99.99}, {200, 100}, {199, 99}},
      {{250, 120}, {200, 100}, {200, 100}},
      {{-0.5, -30}, {200, 100}, {0, 0}},
      {{std::nan(""), 50}, {200, 100}, {0, 50}},
      {{kInf, -kInf}, {200, 100}, {200, 0}},
      {{-1.0e10, -1.0e10}, {200, 100}, {0, 0}},  // the layer's "no pointer yet"
      {{5, 5}, {-10, std::nan("")}, {0, 0}},      // a screen with no size
      {{3.0e9, 3.0e9}, {kInf, 1.0e12}, {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
    EXPECT_EQ(ToRemotePixel(c.point, c.screen), c.pixel);
  }
}

}  // namespace
}  // namespace korvi
