// Text positions as the text-input hooks count them: in UTF-16 units over the
// UTF-8 text the layer keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvi::ui {

struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The length of UTF-8 text in UTF-16 units (characters beyond the basic plane
// take two); a malformed byte counts as one unit.
std::size_t Utf16Length(std::string_view utf8);

// text with the UTF-16 range replaced; throws InvalidArgumentError when the
// range lies outside the text or splits a character.
std::string ReplaceUtf16Range(std::string_view text, TextRange range, std::string_view replacement);

// The range of the last character of text (empty at 0 for empty text).
TextRange LastCharacterRange(std::string_view utf8);

}  // namespace korvi::ui
