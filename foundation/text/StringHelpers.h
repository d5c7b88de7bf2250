// Case-insensitive text comparison and replacement under the process locale's
// case rules (one character maps to one lower-case character).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvi {

class StringHelpers {
 public:
  // nullopt equals only nullopt; otherwise equal ignoring letter case.
  static bool EqualsIgnoreCase(std::optional<std::string_view> a, std::optional<std::string_view> b);
  // Replaces every occurrence of search (literal, ignoring case, left to right,
  // not overlapping) by replacement, inserted as it stands. An empty search
  // matches before every character and once at the end.
  static std::string ReplaceIgnoreCase(std::string_view text, std::string_view search, std::string_view replacement);
};

// Equality and hash of texts ignoring case, for unordered containers; texts
// that compare equal hash equal.
struct IgnoreCaseTextComparer {
  bool operator()(std::string_view a, std::string_view b) const { return StringHelpers::EqualsIgnoreCase(a, b); }
  std::size_t operator()(std::string_view text) const;
};

}  // namespace korvi
