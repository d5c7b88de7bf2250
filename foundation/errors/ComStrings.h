// The common library's localized text table: texts by key and culture.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/TextTable.h"

namespace korvi {

class ComStrings {
 public:
  // The table, created on first use and kept for the life of the process.
  static const TextTable& ResourceTable();

  // The culture of the named-text lookups; empty means the current
  // user-interface culture.
  static std::string Culture();
  static void SetCulture(std::string culture);

  // A named text, looked up with Culture(); nullopt when the table lacks it.
  static std::optional<std::string> Text(std::string_view name);
};

}  // namespace korvi
