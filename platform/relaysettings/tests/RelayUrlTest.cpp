#include "platform/relaysettings/RelayUrl.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

TEST(RelayUrlTest, CredentialsNeverReachTheLoggedForm) {
  const struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"http://proxy:8080/pac", "http://proxy:8080/pac"},
      {"http://user:secret@proxy:8080/pac", "http://proxy:8080/pac"},
      {"wss://a@b@gateway/path?x=1", "wss://gateway/path?x=1"},
      {"http://proxy/pac@file", "http://proxy/pac@file"},  // '@' after the authority is no user part
      {"http://user:se/cret@proxy:3128/", "http://proxy:3128/"},
      {"http://user:se?cr#et@proxy:3128", "http://proxy:3128"},
      {"http://user:a/b@c@proxy/pac", "http://proxy/pac"},
      {"http://user:pa#ss/x@proxy:8080/pac?q", "http://proxy:8080/pac?q"},
      {"not a url", "not a url"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutUserInfo(c.url), c.logged) << c.url;
}

}  // namespace
}  // namespace korvi
