// Helpers of the app shell: numbers that keep not-a-number visible instead of
// letting a comparison swallow it, launch-link queries, and the user agent the
// app's web views send.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/QueryText.h"

namespace korvi {

struct AppHelpers {
  // Not-a-number when either argument is not a number, else the smaller.
  static double MinOrNaN(double a, double b);
  // Not-a-number when either argument is not a number, else the larger.
  static double MaxOrNaN(double a, double b);
  static int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
  // The larger, as a double.
  static double MaxAsDouble(int64_t a, int64_t b) { return static_cast<double>(a > b ? a : b); }

  // What a query piece without '=' holds (the one query reader's).
  static constexpr std::string_view kNoValuePlaceholder = query::kNoValuePlaceholder;

  // The query's pieces by lower-cased name (foundation/text/QueryText.h has
  // the rules, shared with the web view's reader).
  static std::map<std::string, std::string> ParseQueryString(std::string_view query);
  // The query cut at every '&', in order, empty pieces kept.
  static std::vector<std::string_view> QueryPieces(std::string_view query);
  // A query value with its %XX escapes decoded and '+' read as a space; a
  // broken escape stays as it stands.
  static std::string PercentDecode(std::string_view raw);
  static std::string GetValueOrDefault(const std::map<std::string, std::string>& values, const std::string& key,
                                       const std::string& fallback);

  // Evaluates script in an off-screen web view and calls done on the main
  // thread with the result's text, or with nothing when the evaluation failed.
  using ScriptEvaluator =
      std::function<void(std::string_view script, std::function<void(std::optional<std::string>)> done)>;
  // Start-up waits for the web view's answer on the main thread; past this it
  // goes on with the default text, so a web view that never answers cannot
  // hold the app at launch.
  static constexpr std::chrono::milliseconds kUserAgentWaitLimit{5000};
  // The web engine's user agent with the app's part (name, versions from the
  // bundle's information) appended once; the empty text after a failure.
  // Main thread. (Built with the app shell's start-up code, which owns the
  // web view it asks.)
  static std::string BuildUserAgent();
  static std::string BuildUserAgent(const ScriptEvaluator& evaluate, std::chrono::milliseconds limit);
};

}  // namespace korvi
