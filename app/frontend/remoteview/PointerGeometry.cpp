/*
 * Holds a point inside the remote screen before cutting it to whole pixels; the clamp comes first,
 * so the cast to int32_t stays in range.
 */
#include "app/frontend/remoteview/PointerGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace korvi {

namespace {

// The largest coordinate a pointer operation can take.
constexpr double kLargestCoordinate = std::numeric_limits<int32_t>::max();

double Limit(double extent) {
  // The negated comparison also catches a NaN extent.
  if (!(extent > 0)) return 0;
  return std::min(extent, kLargestCoordinate);
}

double Clamp(double value, double extent) {
  // std::clamp would pass NaN through to the integer cast.
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, Limit(extent));
}

}  // namespace

ui::Point ClampToScreen(ui::Point point, ui::Size screen) {
  return {Clamp(point.x, screen.width), Clamp(point.y, screen.height)};
}

PointerPosition ToRemotePixel(ui::Point point, ui::Size screen) {
  const ui::Point p = ClampToScreen(point, screen);
  return {static_cast<int32_t>(std::trunc(p.x)), static_cast<int32_t>(std::trunc(p.y))};
}

}  // namespace korvi
