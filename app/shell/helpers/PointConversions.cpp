/*
 * Turns a pair of doubles into whole units, each coordinate on its own.
 */
#include "app/shell/helpers/PointConversions.h"

#include <cmath>
#include <limits>

namespace korvi {

namespace {

int32_t Truncate(double v) {
  // Not-a-number fails both range comparisons below and would reach the cast, where the conversion
  // is undefined.
  if (std::isnan(v)) return 0;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  if (v <= kLow) return std::numeric_limits<int32_t>::min();
  if (v >= kHigh) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);  // truncates toward zero
}

}  // namespace

IntPoint PointConversions::ToIntPoint(double x, double y) { return {Truncate(x), Truncate(y)}; }

}  // namespace korvi
