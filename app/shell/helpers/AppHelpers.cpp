#include "app/shell/helpers/AppHelpers.h"

#include <cmath>
#include <limits>

namespace korvi {

double AppHelpers::MinOrNaN(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? a : b;
}

double AppHelpers::MaxOrNaN(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a > b ? a : b;
}

}  // namespace korvi
