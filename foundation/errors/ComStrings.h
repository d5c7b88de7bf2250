// The common library's localized text table: texts by key and culture.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvi {

class ComStrings {
 public:
  // The culture of the named-text lookups; empty means the current
  // user-interface culture.
  static std::string Culture();
  static void SetCulture(std::string culture);

  // The current user-interface culture: the language of LC_ALL, LC_MESSAGES or
  // LANG ("de" for "de_DE.UTF-8"), "en" when none is set.
  static std::string CurrentUiCulture();

  // The entry for key in culture, falling back to the neutral (English) entry;
  // nullopt when neither exists.
  static std::optional<std::string> Lookup(std::string_view key, std::string_view culture);

  // A named text, looked up with Culture().
  static std::optional<std::string> Text(std::string_view name);
};

}  // namespace korvi
