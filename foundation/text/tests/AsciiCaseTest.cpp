#include "foundation/text/AsciiCase.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace korvi {
namespace {

struct Case {
  std::string_view text;
  std::string lower;
  std::string upper;
};

const Case kCases[] = {
    {"", "", ""},
    {"HTTPS", "https", "HTTPS"},
    {"Host-Name_09.EXAMPLE", "host-name_09.example", "HOST-NAME_09.EXAMPLE"},
    {"@[`{", "@[`{", "@[`{"},                               // the bytes either side of A-Z and a-z
    {"\xC3\x84Z\xFF", "\xC3\x84z\xFF", "\xC3\x84Z\xFF"},    // UTF-8 and stray bytes stay as they are
    {"Ii", "ii", "II"},                                     // no dotless or dotted I, whatever the locale
    {std::string_view("A\0b", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
};

void ExpectAsciiRules() {
  for (const Case& c : kCases) {
    EXPECT_EQ(ascii::ToLower(c.text), c.lower) << c.text;
    EXPECT_EQ(ascii::ToUpper(c.text), c.upper) << c.text;
    EXPECT_TRUE(ascii::EqualsIgnoreCase(c.text, c.lower)) << c.text;
    EXPECT_TRUE(ascii::EqualsIgnoreCase(c.upper, c.text)) << c.text;
  }
  EXPECT_FALSE(ascii::EqualsIgnoreCase("WSS", "ws"));
  EXPECT_FALSE(ascii::EqualsIgnoreCase("\xC3\x84", "\xC3\xA4"));  // only ASCII letters fold
}

TEST(AsciiCaseTest, FoldsOnlyAsciiLetters) { ExpectAsciiRules(); }

// Under the Turkish locale the C library lowers 'I' to a dotless i (which no
// single byte holds), and GTK puts the user's locale in force at start-up:
// protocol words must still fold by ASCII.
TEST(AsciiCaseTest, FoldsTheSameUnderTheTurkishLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "scripts/setup generates the tr_TR.UTF-8 locale";
  ExpectAsciiRules();
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace korvi
