/*
 * Trims the text, reads it with from_chars and takes the number only if every character was used;
 * each other outcome ends in the fallback.
 */
#include "WebViewControl/helpers/SafeParse.h"

#include <charconv>

#include "WebViewControl/WebViewModuleLog.h"
#include "foundation/logging/LogModules.h"

namespace korvi {

int32_t SafeParse::ParseIntOrDefault(const std::optional<std::string>& text, int32_t fallback) {
  if (!text || text->empty()) return fallback;
  const std::string& value = *text;
  const auto begin = value.find_first_not_of(" \t\r\n");
  const auto end = value.find_last_not_of(" \t\r\n");
  std::string reason = "no number";
  // A text of nothing but white space has no first character to find and keeps the reason "no
  // number".
  if (begin != std::string::npos) {
    std::string_view digits(value.data() + begin, end - begin + 1);
    // from_chars takes a minus sign only; a plus sign is taken here, once.
    if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-') digits.remove_prefix(1);
    int32_t parsed = 0;
    const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // For "10x" the reading stops at the x, so the 10 is dropped and the fallback returned.
    if (error == std::errc() && at == digits.data() + digits.size()) return parsed;
    reason = error == std::errc::result_out_of_range ? "out of range" : "not a whole decimal number";
  }
  WebViewModuleLog().Info(log_module::kApp, "Text \"{0}\" read as {1}: {2}", value, fallback, reason);
  return fallback;
}

}  // namespace korvi
