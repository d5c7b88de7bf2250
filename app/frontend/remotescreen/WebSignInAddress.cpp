/*
 * Checks that a sign-in page belongs to the gateway, and gathers the texts a web sign-in needs
 * from a parameter map. Both answer with a plain result, false or a missing key, and leave the
 * reaction to the caller.
 */
#include "app/frontend/remotescreen/WebSignInAddress.h"

#include <algorithm>

#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "foundation/text/AsciiCase.h"
#include "platform/http/HttpUrl.h"

namespace korvi {

bool IsGatewaySignInAddress(std::string_view address, std::string_view gatewayHost) {
  if (gatewayHost.empty()) return false;
  const auto url = HttpUrl::Parse(address);
  if (!url || url->scheme != "https" || url->host.empty()) return false;
  // The parser writes an IPv6 host in brackets; the session's host may lack them.
  std::string_view host = url->host;
  std::string_view gateway = gatewayHost;
  auto strip = [](std::string_view h) {
    // "[::1]" becomes "::1"; the size check keeps a lone bracket from counting as both ends.
    return (h.size() >= 2 && h.front() == '[' && h.back() == ']') ? h.substr(1, h.size() - 2) : h;
  };
  return ascii::EqualsIgnoreCase(strip(host), strip(gateway));
}

WebSignInParse ReadWebSignInParameters(const std::map<std::string, std::string>& parameters) {
  namespace text = remote_screen_text;
  WebSignInParse result;
  auto read = [&](std::string_view key, std::string& into) {
    auto it = parameters.find(std::string(key));
    if (it == parameters.end() || it->second.empty()) {
      // The reads all run, even after a failure, so the first missing key must not be overwritten
      // by a later one.
      if (result.missingKey.empty()) result.missingKey = key;
      return false;
    }
    into = it->second;
    return true;
  };
  WebSignInRequest request;
  const bool page = read(text::kWebSignInPageKey, request.signInPage);
  const bool completion = read(text::kWebSignInCompletionKey, request.completionAddress);
  const bool cookie = read(text::kWebSignInCookieKey, request.cookieName);
  // A partly filled request is not handed out; the caller then has missingKey instead.
  if (page && completion && cookie) result.request = std::move(request);
  return result;
}

}  // namespace korvi
