// A name and password in any address a launch link carries, its own or a
// parameter's (a web console's URL, escaped once or more), never reach a log
// line; the rest of the link still says what was opened.
#include <gtest/gtest.h>

#include "app/shell/launch/LaunchUrlRedaction.h"

namespace korvi {
namespace {

TEST(LaunchUrlRedactionTest, UserPartsOfEveryAddressAreRemovedWhateverTheirEscapes) {
  struct Case {
    const char* url;
    const char* logged;
  };
  const Case cases[] = {
      {"korvi://open?host=a&webconsole=https%3A%2F%2Fann%3Apw%40gw.example%2Fc",
       "korvi://open?host=a&webconsole=https://(removed)@gw.example/c"},
      {"korvi://open?webconsole=https://ann:pw@gw.example/c&host=a",
       "korvi://open?webconsole=https://(removed)@gw.example/c&host=a"},
      {"korvi://open?webconsole=https%253A%252F%252Fann%253Apw%2540gw.example",
       "korvi://open?webconsole=https://(removed)@gw.example"},
      {"korvi://open?x=%2F%2Fonly-a-name%40gw", "korvi://open?x=//(removed)@gw"},
      {"korvi://ann:pw@open?host=a", "korvi://(removed)@open?host=a"},
      {"korvi://open?host=a#https://ann:pw@gw", "korvi://open?host=a#https://(removed)@gw"},
      {"korvi://open?host=a&password=s3&webconsole=https://ann:pw@gw",
       "korvi://open?host=a&password=(removed)&webconsole=https://(removed)@gw"},
      // An '@' that is no part of an address stays.
      {"korvi://open?username=ann%40example.com&webconsole=https://gw/c?to=x%40y",
       "korvi://open?username=ann%40example.com&webconsole=https://gw/c?to=x%40y"},
  };
  for (const auto& c : cases) {
    const std::string logged = RedactLaunchUrl(c.url);
    EXPECT_EQ(logged, c.logged) << c.url;
    EXPECT_EQ(logged.find("pw"), std::string::npos) << c.url;
  }
}

}  // namespace
}  // namespace korvi
