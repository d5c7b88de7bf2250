/*
 * Checks the URL, query, list and tag helpers and the integer reader against fixed inputs. Most
 * tests are tables or single calls whose expected results include the refused inputs as well as
 * the accepted ones. Nothing is shared between the tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "WebViewControl/helpers/SafeParse.h"
#include "WebViewControl/helpers/WebRequestHelpers.h"
#include "WebViewControl/helpers/WebViewTexts.h"
#include "foundation/text/QueryText.h"

namespace korvi {
namespace {

TEST(WebRequestHelpersTest, GetPortReadsTheAuthority) {
  struct Case {
    std::optional<std::string> url;
    int32_t port;
  };
  // Covers explicit ports ended by a path, a query or the end of the text, default ports, a user
  // part and a bracketed IPv6 host. The last two rows show that a missing or unreadable URL gives
  // 0 and does not throw.
  const Case cases[] = {
      {"https://gw.example:8443/console/", 8443},
      {"https://gw.example/console/login", 443},
      {"http://gw.example", 80},
      {"http://gw.example:8080", 8080},
      {"http://gw.example:8080?x=1", 8080},
      {"http://user:pw@gw.example:81/", 81},
      {"http://[::1]:82/", 82},
      {std::nullopt, 0},
      {"not a url", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(WebRequestHelpers::GetPort(c.url), c.port) << c.url.value_or("(none)");
  EXPECT_THROW(WebRequestHelpers::GetPort(std::string("ftp://files.example/")), WebRequestError);
  // The same scheme that throws without a port is accepted with one, because the explicit port is
  // read before the scheme is looked at.
  EXPECT_EQ(WebRequestHelpers::GetPort(std::string("ftp://files.example:21/")), 21);
}

TEST(WebRequestHelpersTest, ProtectionSpaceOnlyForWebSchemes) {
  const auto space = WebRequestHelpers::ProtectionSpaceFor("https://Gw.example:8443/login");
  ASSERT_TRUE(space.has_value());
  EXPECT_EQ(space->port, 8443);
  EXPECT_EQ(space->protocol, "https");
  // Compared with the space's own host, so the test does not depend on how the parser treats the
  // capital G.
  EXPECT_EQ(space->realm, space->host);
  EXPECT_EQ(space->authenticationMethod, webview_text::kMethodHtmlForm);
  EXPECT_FALSE(WebRequestHelpers::ProtectionSpaceFor("ftp://files.example/").has_value());
}

TEST(WebRequestHelpersTest, ParseQueryString) {
  const auto values = WebRequestHelpers::ParseQueryString("User=ann&bare&msg=a+b%21&=skipped&user=bob");
  // Five parts give three entries: "User" and "user" fall together, and "=skipped" has no name and
  // is dropped.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values.at("user"), "bob");  // a later name wins
  EXPECT_EQ(values.at("bare"), std::string(query::kNoValuePlaceholder));
  EXPECT_EQ(values.at("msg"), "a b!");
  EXPECT_TRUE(WebRequestHelpers::ParseQueryString("").empty());
}

TEST(WebRequestHelpersTest, BuildQueryStringEscapesInOrder) {
  // The names stay in the given order, b before a&, and the "&" and "=" inside the second pair
  // become %26 and %3D, so they cannot be read as separators.
  EXPECT_EQ(WebRequestHelpers::BuildQueryString({{"b", "x y"}, {"a&", "1=2"}}), "b=x%20y&a%26=1%3D2");
  EXPECT_EQ(WebRequestHelpers::BuildQueryString({}), "");
}

TEST(WebRequestHelpersTest, KeyValueItemsAndLists) {
  struct Case {
    const char* text;
    bool ok;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"Version = 10", true, "Version", "10"},
      {"name=\"a b\"", true, "name", "a b"},
      {"  x=", true, "x", ""},
      {"=1", false, "", ""},
      {"novalue", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so the refused rows prove that a failed call empties both outputs.
    std::string key = "stale";
    std::string value = "stale";
    EXPECT_EQ(WebRequestHelpers::TryParseKeyValue(c.text, key, value), c.ok) << c.text;
    EXPECT_EQ(key, c.key) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  const auto list = WebRequestHelpers::ParseKeyValueList("A=1; junk; b=\"2\"; a=3");
  // "junk" has no "=" and is left out; "A" and "a" share one entry, which holds the later 3.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at("a"), "3");
  EXPECT_EQ(list.at("b"), "2");
}

TEST(WebRequestHelpersTest, ExtractTagsInOrder) {
  // The last tag never closes, so only two are expected.
  const std::string page = "<html><meta a=1><p><meta b=2><meta unclosed";
  EXPECT_EQ(WebRequestHelpers::ExtractTags(page, "meta"),
            (std::vector<std::string>{"<meta a=1>", "<meta b=2>"}));
  EXPECT_TRUE(WebRequestHelpers::ExtractTags(page, "form").empty());
}

// The expected text is the Base64 form of the user name and password joined by a colon.
TEST(WebRequestHelpersTest, BasicAuthorizationHeader) {
  // RFC 7617, section 2.
  EXPECT_EQ(BuildBasicAuthorizationHeader({"Aladdin", "open sesame", CredentialPersistence::ForSession}),
            "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(SafeParseTest, ParseIntOrDefault) {
  struct Case {
    std::optional<std::string> text;
    int32_t expected;
  };
  // The fallback is 9 and no row holds a readable 9, so a 9 can only mean that the text was
  // refused.
  const Case cases[] = {
      {" 12 ", 12}, {"-3", -3}, {"+7", 7}, {"1.5", 9}, {"abc", 9}, {"", 9},
      {std::nullopt, 9}, {"99999999999", 9}, {"+-1", 9}, {"10x", 9},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeParse::ParseIntOrDefault(c.text, 9), c.expected) << c.text.value_or("(none)");
}

}  // namespace
}  // namespace korvi
