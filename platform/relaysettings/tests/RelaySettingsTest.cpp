#include "platform/relaysettings/RelaySettings.h"

#include <map>

#include <gtest/gtest.h>

#include "testsupport/FakeRelayServices.h"

#include "platform/relaysettings/RelayUrl.h"

namespace korvi {
namespace {

EnvironmentRelaySettings Over(std::map<std::string, std::string> variables) {
  return EnvironmentRelaySettings([variables](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
}

using testing::Relay;

TEST(RelaySettingsTest, UrlParts) {
  struct Case {
    const char* text;
    bool ok;
    const char* scheme;
    const char* host;
    int32_t port;
  };
  const Case cases[] = {
      {"wss://Example.COM:8443/path?q", true, "wss", "example.com", 8443},
      {"HTTP://user:pw@host/", true, "http", "host", -1},
      {"http://[::1]:81/x", true, "http", "[::1]", 81},
      {"http://host:65536/", false, "", "", 0},
      {"http://host:80x/", false, "", "", 0},
      {"http://[::1/", false, "", "", 0},
      {"no scheme", false, "", "", 0},
      {"http:///path", false, "", "", 0},
  };
  for (const Case& c : cases) {
    const auto url = ParseRelayUrl(c.text);
    ASSERT_EQ(url.has_value(), c.ok) << c.text;
    if (!url) continue;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
  }
}

TEST(RelaySettingsTest, EntriesFollowTheTargetsScheme) {
  auto settings = Over({{"http_proxy", "http://relay:3128/"},
                        {"HTTPS_PROXY", "secure-relay:8443"},
                        {"auto_proxy", " http://config/proxy.pac "}});
  EXPECT_EQ(settings.EntriesFor("http://target/"),
            (std::vector<RelayEntry>{{relay_type::kAutoConfigurationUrl, "", 0, "http://config/proxy.pac"},
                                     Relay(relay_type::kHttp, "relay", 3128)}));
  EXPECT_EQ(settings.EntriesFor("https://target:444/"),
            (std::vector<RelayEntry>{{relay_type::kAutoConfigurationUrl, "", 0, "http://config/proxy.pac"},
                                     Relay(relay_type::kHttps, "secure-relay", 8443)}));
  EXPECT_TRUE(settings.EntriesFor("not a url").empty());
}

TEST(RelaySettingsTest, LowerCaseWinsAndEmptyCountsAsUnset) {
  auto settings = Over({{"http_proxy", ""}, {"HTTP_PROXY", "upper:1"}, {"https_proxy", "lower:2"},
                        {"HTTPS_PROXY", "upper:3"}});
  EXPECT_EQ(settings.EntriesFor("http://t/"), (std::vector<RelayEntry>{Relay(relay_type::kHttp, "upper", 1)}));
  EXPECT_EQ(settings.EntriesFor("https://t/"), (std::vector<RelayEntry>{Relay(relay_type::kHttps, "lower", 2)}));
}

TEST(RelaySettingsTest, RelaySettingTexts) {
  struct Case {
    const char* text;
    std::optional<RelayEntry> entry;
  };
  const Case cases[] = {
      {"relay", Relay(relay_type::kHttp, "relay", 80)},
      {"https://relay", Relay(relay_type::kHttp, "relay", 443)},
      {"socks5://relay", Relay(relay_type::kSocks, "relay", 1080)},
      {"http://u:p@[fe80::1]:8080", Relay(relay_type::kHttp, "[fe80::1]", 8080)},
      {"http://u:pa/ss@relay:3128/", Relay(relay_type::kHttp, "relay", 3128)},
      {"u:p?a#s/s@relay:3128", Relay(relay_type::kHttp, "relay", 3128)},
      {"ftp://relay", std::nullopt},  // no port known
      {"relay:99999", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRelaySetting(c.text, relay_type::kHttp), c.entry) << c.text;
}

TEST(RelaySettingsTest, NoProxyNamesHostsAndDomains) {
  struct Case {
    const char* list;
    const char* host;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything", true},
      {"example.com", "example.com", true},
      {"example.com", "www.EXAMPLE.com", true},
      {".example.com", "www.example.com", true},
      {"*.example.com", "a.b.example.com", true},
      {"example.com", "badexample.com", false},
      {"a, b ,example.com", "example.com", true},
      {"::1", "[::1]", true},
      {"", "host", false},
      {",,", "host", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NoProxyMatches(c.list, c.host), c.match) << c.list << " / " << c.host;

  auto settings = Over({{"http_proxy", "relay:1"}, {"NO_PROXY", "internal"}, {"auto_proxy", "http://c/p"}});
  EXPECT_TRUE(settings.EntriesFor("http://host.internal:8080/").empty());
  EXPECT_EQ(settings.EntriesFor("http://outside/").size(), 2u);
}

}  // namespace
}  // namespace korvi
