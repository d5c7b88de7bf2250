/*
 * Checks the two gates in front of a web sign-in: which addresses may be loaded for a gateway, and
 * whether the parameters are complete enough to form a request. Both are plain functions over
 * text, so no web view or network is needed.
 */
#include "app/frontend/remotescreen/WebSignInAddress.h"

#include <gtest/gtest.h>

#include "app/frontend/remotescreen/RemoteScreenTexts.h"

namespace korvi {
namespace {

TEST(WebSignInAddressTest, OnlyHttpsOnTheGatewaysOwnHostIsLoaded) {
  struct Case {
    const char* address;
    const char* gateway;
    bool allowed;
  };
  // The host must equal the gateway as a whole, ignoring case, port and IPv6 brackets. A gateway
  // name in the path, as a prefix of a longer host, or before an @ does not count: in the last of
  // these the host is evil.net. An empty gateway matches nothing.
  const Case cases[] = {
      {"https://gw.example.com/signin?x=1", "gw.example.com", true},
      {"https://GW.Example.com:8443/signin", "gw.example.com", true},
      {"HTTPS://gw.example.com/", "GW.EXAMPLE.COM", true},
      {"https://[::1]/signin", "::1", true},
      {"https://127.0.0.1/signin", "127.0.0.1", true},
      {"http://gw.example.com/signin", "gw.example.com", false},
      {"https://evil.example.net/gw.example.com", "gw.example.com", false},
      {"https://gw.example.com.evil.net/", "gw.example.com", false},
      {"https://gw.example.com@evil.net/", "gw.example.com", false},
      {"javascript:alert(1)", "gw.example.com", false},
      {"file:///etc/passwd", "gw.example.com", false},
      {"//gw.example.com/signin", "gw.example.com", false},
      {"/signin", "gw.example.com", false},
      {"", "gw.example.com", false},
      {"https://gw.example.com/", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsGatewaySignInAddress(c.address, c.gateway), c.allowed) << c.address << " for " << c.gateway;
  }
}

TEST(WebSignInAddressTest, ParametersNeedAllThreeTexts) {
  namespace text = remote_screen_text;
  const std::map<std::string, std::string> full{{std::string(text::kWebSignInPageKey), "https://gw/a"},
                                                {std::string(text::kWebSignInCompletionKey), "https://gw/b"},
                                                {std::string(text::kWebSignInCookieKey), "c"}};
  const auto parsed = ReadWebSignInParameters(full);
  ASSERT_TRUE(parsed.request.has_value());
  EXPECT_EQ(parsed.request->signInPage, "https://gw/a");
  EXPECT_EQ(parsed.request->completionAddress, "https://gw/b");
  EXPECT_EQ(parsed.request->cookieName, "c");

  // One key is spoiled at a time from a fresh copy of the full set, so the reported key can only
  // be that one. Which key is named when several are missing is not pinned.
  for (std::string_view key : {text::kWebSignInPageKey, text::kWebSignInCompletionKey, text::kWebSignInCookieKey}) {
    auto missing = full;
    missing.erase(std::string(key));
    auto parsedMissing = ReadWebSignInParameters(missing);
    EXPECT_FALSE(parsedMissing.request.has_value());
    EXPECT_EQ(parsedMissing.missingKey, key);
    auto empty = full;
    // A key that is present with empty text is reported just like an absent one.
    empty[std::string(key)] = "";
    EXPECT_EQ(ReadWebSignInParameters(empty).missingKey, key);
  }
}

}  // namespace
}  // namespace korvi
