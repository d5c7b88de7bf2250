/*
 * Checks case-insensitive equality, replacement and hashing. The first two run over tables of
 * inputs and results; the last uses the comparer inside an unordered_set, where hash and equality
 * have to agree for a lookup to succeed.
 */
#include "foundation/text/StringHelpers.h"

#include <unordered_set>

#include <gtest/gtest.h>

namespace korvi {
namespace {

TEST(StringHelpersTest, EqualsIgnoreCase) {
  struct Case {
    std::optional<std::string_view> a, b;
    bool equal;
  };
  // A missing text differs from an empty one, so nullopt against "" must be false in both
  // directions.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {std::nullopt, "", false},
      {"", std::nullopt, false},
      {"", "", true},
      {"Korvi", "kORVI", true},
      {"Korvi", "Korv", false},
      {"a\xFF", "A\xFF", true},  // stray bytes compare as themselves
      {"a\xFF", "a\xFE", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringHelpers::EqualsIgnoreCase(c.a, c.b), c.equal)
        << (c.a ? *c.a : "(none)") << " / " << (c.b ? *c.b : "(none)");
}

TEST(StringHelpersTest, ReplaceIgnoreCaseIsLiteral) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    const char* result;
  };
  // Characters such as '.', '*' and "$1" carry no pattern meaning. In "aaa" the match at 0 moves
  // on by two, and the single 'a' left is shorter than "aa" and is copied, giving "ba".
  const Case cases[] = {
      {"Hello hello HELLO", "hello", "bye", "bye bye bye"},
      {"a.b.c", ".", "-", "a-b-c"},
      {"a*b.c", "*", "$1", "a$1b.c"},
      {"abc", "", "-", "-a-b-c-"},
      {"", "", "-", "-"},
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"nothing", "x", "y", "nothing"},
      {"x\xC3\xA9y", "\xC3\xA9", "e", "xey"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringHelpers::ReplaceIgnoreCase(c.text, c.search, c.replacement), c.result) << c.text;
}

TEST(StringHelpersTest, ComparerHashesEqualTextsEqually) {
  // The comparer is given twice, as hash and as equality; its one-argument and two-argument
  // operators serve the two roles.
  std::unordered_set<std::string, IgnoreCaseTextComparer, IgnoreCaseTextComparer> set;
  set.insert("Host");
  EXPECT_TRUE(set.contains("HOST"));
  EXPECT_TRUE(set.contains("host"));
  EXPECT_FALSE(set.contains("hosts"));
  EXPECT_EQ(IgnoreCaseTextComparer{}("Abc"), IgnoreCaseTextComparer{}("aBC"));
}

}  // namespace
}  // namespace korvi
