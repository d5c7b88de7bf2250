/*
 * The floating-point helpers test for not-a-number before they compare, and the text helpers hand
 * their arguments straight to the percent and query functions, where the parsing rules live. No
 * state is kept between calls.
 */
#include "app/shell/helpers/AppHelpers.h"

#include <cmath>
#include <limits>
#include <string>

#include "foundation/text/PercentEscapes.h"
#include "foundation/text/QueryText.h"

namespace korvi {

double AppHelpers::MinOrNaN(double a, double b) {
  // Every ordered comparison with not-a-number is false, so without this test a < b ? a : b would
  // return b: (NaN, 1) would give 1.
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? a : b;
}

double AppHelpers::MaxOrNaN(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a > b ? a : b;
}

std::string AppHelpers::PercentDecode(std::string_view raw) { return percent::DecodeFormValue(raw); }

std::map<std::string, std::string> AppHelpers::ParseQueryString(std::string_view query) { return query::Parse(query); }

std::vector<std::string_view> AppHelpers::QueryPieces(std::string_view query) { return query::Pieces(query); }

std::string AppHelpers::GetValueOrDefault(const std::map<std::string, std::string>& values, const std::string& key,
                                          const std::string& fallback) {
  return query::ValueOrDefault(values, key, fallback);
}

}  // namespace korvi
