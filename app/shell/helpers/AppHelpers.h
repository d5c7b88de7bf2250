// Numeric helpers of the app shell that keep not-a-number visible instead of
// letting a comparison swallow it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace korvi {

struct AppHelpers {
  // Not-a-number when either argument is not a number, else the smaller.
  static double MinOrNaN(double a, double b);
  // Not-a-number when either argument is not a number, else the larger.
  static double MaxOrNaN(double a, double b);
  static int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
  // The larger, as a double.
  static double MaxAsDouble(int64_t a, int64_t b) { return static_cast<double>(a > b ? a : b); }

  // What a query piece without '=' holds: a text of its own, so that a name
  // given without a value can be told from a name given an empty value.
  static constexpr std::string_view kNoValuePlaceholder = "\x01novalue";

  // The query's pieces by lower-cased name; '+' in a value is a space and
  // percent escapes are decoded (a malformed escape stays as written); a later
  // piece with the same name replaces the earlier one; empty names are skipped.
  static std::map<std::string, std::string> ParseQueryString(std::string_view query);
  static std::string GetValueOrDefault(const std::map<std::string, std::string>& values, const std::string& key,
                                       const std::string& fallback);
};

}  // namespace korvi
