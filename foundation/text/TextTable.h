// The one mechanism behind every table of localized texts: texts by key in a
// neutral (English) table and the tables of the cultures it is translated
// into, and the culture the table answers in, which the user or a test may
// choose. The common library's named texts (ComStrings) and the network
// client's texts (ResourceStrings) are each one TextTable.
//
// Threads: every member may be called from any thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvi {

// The current user-interface culture: the language of LC_ALL, LC_MESSAGES or
// LANG ("de" for "de_DE.UTF-8"), "en" when none is set or it is "C" or "POSIX".
std::string CurrentUiCulture();

class TextTable {
 public:
  using Entries = std::map<std::string, std::string, std::less<>>;
  // Per language ("de"), the entries translated into it.
  using Translations = std::map<std::string, Entries, std::less<>>;

  TextTable(std::string baseName, Entries neutral, Translations translations);
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  // The name of the table's resources, which names them in logs and tests.
  const std::string& BaseName() const { return base_name_; }

  // The entry for key in culture ("de", "de_DE" or "de-AT" read the "de"
  // table), falling back to the neutral entry; nullopt when neither exists.
  std::optional<std::string> GetString(std::string_view key, std::string_view culture) const;

  // The chosen culture; empty (the start) means the current user-interface
  // culture.
  std::string Culture() const;
  void SetCulture(std::string culture);

  // The entry for key in the chosen culture, else the user-interface one.
  std::optional<std::string> Text(std::string_view key) const;

 private:
  const std::string base_name_;
  const Entries neutral_;
  const Translations translations_;
  mutable std::mutex mutex_;
  std::string culture_;
};

}  // namespace korvi
