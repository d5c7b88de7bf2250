// Small readers and writers of URLs, queries and pages for the web-console
// view and its intercept.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/KorviError.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/http/UrlConnection.h"

namespace korvi {

// A URL whose scheme has no default port and names none.
class WebRequestError : public KorviError {
 public:
  using KorviError::KorviError;
};

struct WebRequestHelpers {
  // 0 for no URL or no host; the explicit port; else 80 for http and 443 for
  // https. Throws WebRequestError for another scheme without a port.
  static int32_t GetPort(const std::optional<std::string>& url);
  // The form-login protection space of the request's page; none unless the
  // scheme is http or https.
  static std::optional<ProtectionSpace> ProtectionSpaceFor(const std::string& url);
  // name=value pairs split at "&"; names lower-cased, values unescaped ("+"
  // is a space); a bare name gets the placeholder; later names win.
  static std::map<std::string, std::string> ParseQueryString(const std::string& text);
  // The pairs escaped and joined, in the order given.
  static std::string BuildQueryString(const std::vector<std::pair<std::string, std::string>>& pairs);
  static bool TryParseKeyValue(const std::string& text, std::string& key, std::string& value);
  static std::map<std::string, std::string> ParseKeyValueList(const std::string& text);
  // Each "<tag ...>" of the text, in order.
  static std::vector<std::string> ExtractTags(const std::string& text, const std::string& tagName);
  // Percent-encoding of everything but the unreserved characters (RFC 3986).
  static std::string EscapeUriComponent(const std::string& text);
};

// The Authorization header's value for HTTP Basic with the credential.
std::string BuildBasicAuthorizationHeader(const UrlCredential& credential);

}  // namespace korvi
