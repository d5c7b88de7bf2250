// ASCII case folding for protocol words (schemes, host names, header and
// parameter names): the same result whatever the process locale.
#pragma once

#include <string>
#include <string_view>

namespace korvi::ascii {

// The text with A-Z in lower case; every other byte as it is.
inline std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace korvi::ascii
