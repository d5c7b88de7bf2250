// Replaces named placeholders (%name%) in texts by their values, in the order
// the names were first set; each replacement works on the result of the one
// before. A text that comes out empty is replaced by a fixed fallback text, so
// the table never hands out an empty text.
//
// Not synchronized: one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvi {

class TextSubstitutionTable {
 public:
  // Put on both sides of a name to make its placeholder.
  static constexpr std::string_view kDelimiter = "%";
  // What an empty result becomes. It holds no delimiter, so no placeholder
  // can change it.
  static constexpr std::string_view kFallbackText = "(none)";

  TextSubstitutionTable() = default;
  TextSubstitutionTable(const TextSubstitutionTable&) = default;
  TextSubstitutionTable& operator=(const TextSubstitutionTable&) = default;

  // The default text with the placeholders replaced.
  std::string Default() const { return Apply(default_); }
  // Stores the text as it is; placeholders are replaced when it is read.
  void SetDefault(std::string text) { default_ = std::move(text); }

  // Stores value under %name%, replacing an earlier value of that name in its place.
  void Set(std::string_view name, std::string value);
  std::string Apply(std::string_view text) const;

  // (placeholder, value) in insertion order.
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

 private:
  std::string Substitute(std::string_view text) const;

  std::vector<std::pair<std::string, std::string>> entries_;
  std::string default_;
};

}  // namespace korvi
