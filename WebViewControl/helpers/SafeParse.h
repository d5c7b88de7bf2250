// Numbers read from outside text with a fallback instead of a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvi {

struct SafeParse {
  // The text as a decimal int32 (optional sign, white space around allowed);
  // the fallback for none, an empty text or a text that is no such number
  // (logged).
  static int32_t ParseIntOrDefault(const std::optional<std::string>& text, int32_t fallback);
};

}  // namespace korvi
