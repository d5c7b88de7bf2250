// Numeric helpers of the app shell that keep not-a-number visible instead of
// letting a comparison swallow it.
#pragma once

#include <cstdint>

namespace korvi {

struct AppHelpers {
  // Not-a-number when either argument is not a number, else the smaller.
  static double MinOrNaN(double a, double b);
  // Not-a-number when either argument is not a number, else the larger.
  static double MaxOrNaN(double a, double b);
  static int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
  // The larger, as a double.
  static double MaxAsDouble(int64_t a, int64_t b) { return static_cast<double>(a > b ? a : b); }
};

}  // namespace korvi
