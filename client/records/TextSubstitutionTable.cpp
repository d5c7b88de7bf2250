#include "client/records/TextSubstitutionTable.h"

#include <algorithm>

namespace korvi {
namespace {

// Every occurrence of what (never empty) replaced by with, scanning on after
// each replacement so a value that holds its own placeholder is not expanded again.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

}  // namespace

void TextSubstitutionTable::Set(std::string_view name, std::string value) {
  std::string placeholder = std::string(kDelimiter).append(name).append(kDelimiter);
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == placeholder; });
  if (it != entries_.end()) {
    it->second = std::move(value);
  } else {
    entries_.emplace_back(std::move(placeholder), std::move(value));
  }
}

std::string TextSubstitutionTable::Substitute(std::string_view text) const {
  std::string result(text);
  if (result.empty()) return result;
  for (const auto& [placeholder, value] : entries_) ReplaceAll(result, placeholder, value);
  return result;
}

std::string TextSubstitutionTable::Apply(std::string_view text) const {
  std::string result = Substitute(text);
  if (!result.empty()) return result;
  result = Substitute(kFallbackText);
  return result.empty() ? std::string(kFallbackText) : result;
}

}  // namespace korvi
