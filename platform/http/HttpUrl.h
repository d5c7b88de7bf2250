// A URL read by libcurl's parser: the parts the app looks at and the URL's
// normalised text. Any scheme is accepted, so the app's own launch links parse too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvi {

struct HttpUrl {
  std::string absolute;  // the whole URL as the parser writes it back
  std::string scheme;    // lower case
  std::string host;      // empty when the URL names none
  std::string query;     // without '?'; empty when none
  int32_t port = -1;     // -1 when the URL names none

  // nullopt when the text is no URL with a scheme.
  static std::optional<HttpUrl> Parse(std::string_view text);
};

// Percent escapes decoded; a malformed escape stays as written.
std::string PercentDecode(std::string_view text);

}  // namespace korvi
