#include "foundation/text/AsciiCase.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

TEST(AsciiCaseTest, LowersOnlyAsciiLetters) {
  struct Case {
    std::string_view text;
    std::string lower;
  };
  const Case cases[] = {
      {"", ""},
      {"HTTPS", "https"},
      {"Host-Name_09.EXAMPLE", "host-name_09.example"},
      {"@[`{", "@[`{"},                      // the bytes either side of A-Z and a-z
      {"\xC3\x84Z\xFF", "\xC3\x84z\xFF"},    // UTF-8 and stray bytes stay as they are
      {std::string_view("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii::ToLower(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace korvi
