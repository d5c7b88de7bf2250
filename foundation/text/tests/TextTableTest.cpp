/*
 * Checks the lookup by culture and key, the culture read from the environment, and the precedence
 * between that and a chosen culture. The tests share a small table with one German entry. Those
 * that depend on locale variables set them through ScopedLocaleVariables, because the variables
 * belong to the whole process and would otherwise leak into later tests.
 */
#include "foundation/text/TextTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvi {
namespace {

// "Ready" has no German entry, so that the fallback for a single key can be tested. TextTable
// cannot be copied, so it has to be returned as a temporary built directly in the caller's object.
TextTable MakeTable() {
  return TextTable("Test.Strings", {{"Ready", "Ready"}, {"Cancel", "Cancel"}},
                   {{"de", {{"Cancel", "Abbrechen"}}}});
}

TEST(TextTableTest, ACultureReadsItsLanguageAndFallsBackToNeutralPerKey) {
  const TextTable table = MakeTable();
  const struct {
    const char* key;
    const char* culture;
    std::optional<std::string> text;
  } cases[] = {
      {"Cancel", "de", "Abbrechen"},
      {"Cancel", "de_DE", "Abbrechen"},
      {"Cancel", "de-AT", "Abbrechen"},
      {"Ready", "de", "Ready"},  // not translated: the neutral text
      {"Cancel", "en", "Cancel"},
      {"Cancel", "fr", "Cancel"},  // no table for the language
      {"Cancel", "", "Cancel"},
      {"NoSuchKey", "de", std::nullopt},
      {"NoSuchKey", "en", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(table.GetString(c.key, c.culture), c.text) << c.key << " " << c.culture;
  EXPECT_EQ(table.BaseName(), "Test.Strings");
}

// Sets (or clears, for nullptr) the locale variables for one test and puts
// back what was there.
class ScopedLocaleVariables {
 public:
  ScopedLocaleVariables(const char* all, const char* messages, const char* lang) {
    Set("LC_ALL", all);
    Set("LC_MESSAGES", messages);
    Set("LANG", lang);
  }
  ~ScopedLocaleVariables() {
    // A variable that was absent before is removed again, not left as an empty string.
    for (const auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }

 private:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied into a string before the variable is changed, since setenv or
    // unsetenv may invalidate the pointer getenv gave.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // The names are kept as bare pointers, which is enough because Set is only called with string
  // literals.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(TextTableTest, TheUserInterfaceCultureIsTheFirstSetLocaleVariablesLanguage) {
  const struct {
    const char* all;
    const char* messages;
    const char* lang;
    const char* culture;
  } cases[] = {
      {nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, "de_DE.UTF-8", "de"},
      {nullptr, "fr_FR", "de_DE.UTF-8", "fr"},
      {"sv_SE@euro", "fr_FR", "de_DE.UTF-8", "sv"},
      {"C", nullptr, "de_DE.UTF-8", "de"},  // C and POSIX name no language
      {"", "POSIX", nullptr, "en"},
  };
  for (const auto& c : cases) {
    // Destroyed at the end of each pass, so a row starts from the original environment and not
    // from the row before.
    ScopedLocaleVariables variables(c.all, c.messages, c.lang);
    EXPECT_EQ(CurrentUiCulture(), c.culture);
  }
}

TEST(TextTableTest, TheChosenCultureWinsOverTheUserInterfaceCulture) {
  // With German as the environment's language, an English answer below can only come from
  // SetCulture.
  ScopedLocaleVariables variables(nullptr, nullptr, "de_DE.UTF-8");
  TextTable table = MakeTable();
  EXPECT_EQ(table.Culture(), "");
  EXPECT_EQ(table.Text("Cancel"), "Abbrechen");
  table.SetCulture("en");
  EXPECT_EQ(table.Culture(), "en");
  EXPECT_EQ(table.Text("Cancel"), "Cancel");
  EXPECT_EQ(table.Text("NoSuchKey"), std::nullopt);
  // An empty culture withdraws the choice, so the environment decides again.
  table.SetCulture("");
  EXPECT_EQ(table.Text("Cancel"), "Abbrechen");
}

}  // namespace
}  // namespace korvi
