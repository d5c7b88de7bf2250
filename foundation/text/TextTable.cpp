/*
 * Looks up localized texts by language and key, with the neutral table as fallback. Text takes a
 * copy of the chosen culture, or asks the environment when it is empty, and passes it to
 * GetString. The tables are const after construction, so the mutex guards only culture_.
 */
#include "foundation/text/TextTable.h"

#include <cstdlib>
#include <utility>

namespace korvi {
namespace {

// The language of a culture name: "de" for "de", "de_DE", "de-AT" or "de.UTF-8".
std::string_view LanguageOf(std::string_view culture) {
  // When no separator is found, find_first_of gives npos and substr returns the whole name.
  return culture.substr(0, culture.find_first_of("_-.@"));
}

}  // namespace

std::string CurrentUiCulture() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty, "C" or "POSIX" value does not end the search: LC_ALL=C with LANG=de_DE.UTF-8 gives
    // "de".
    if (value && *value && std::string_view(value) != "C" && std::string_view(value) != "POSIX") {
      return std::string(LanguageOf(value));
    }
  }
  return "en";
}

TextTable::TextTable(std::string baseName, Entries neutral, Translations translations)
    : base_name_(std::move(baseName)), neutral_(std::move(neutral)), translations_(std::move(translations)) {}

std::optional<std::string> TextTable::GetString(std::string_view key, std::string_view culture) const {
  if (auto language = translations_.find(LanguageOf(culture)); language != translations_.end()) {
    if (auto it = language->second.find(key); it != language->second.end()) return it->second;
  }
  if (auto it = neutral_.find(key); it != neutral_.end()) return it->second;
  return std::nullopt;
}

std::string TextTable::Culture() const {
  std::lock_guard lock(mutex_);
  return culture_;
}

void TextTable::SetCulture(std::string culture) {
  std::lock_guard lock(mutex_);
  culture_ = std::move(culture);
}

std::optional<std::string> TextTable::Text(std::string_view key) const {
  std::string culture = Culture();
  if (culture.empty()) culture = CurrentUiCulture();
  return GetString(key, culture);
}

}  // namespace korvi
