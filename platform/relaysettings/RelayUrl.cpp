#include "platform/relaysettings/RelayUrl.h"

#include <algorithm>

#include "foundation/text/AsciiCase.h"

namespace korvi {
namespace {

bool IsSchemeChar(char c) {
  return ascii::IsLetterOrDigit(c) || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string AsciiLower(std::string_view text) { return ascii::ToLower(text); }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int32_t DefaultPortOf(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "socks" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h")
    return 1080;
  return -1;
}

std::string WithoutUserInfo(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(url);
  const std::size_t start = schemeEnd + 3;
  const std::size_t authorityEnd = std::min(url.size(), url.find_first_of("/?#", start));
  const std::string_view authority = url.substr(start, authorityEnd - start);
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) at += start;
  // A password may hold an unencoded '/', '?' or '#', which ends the authority
  // early: with a ':' before that point and an '@' after it, the user part
  // runs to the last '@' of the text. Taking a path's '@' for it by mistake
  // only shortens what is shown.
  if (authority.find(':') != std::string_view::npos) {
    if (const std::size_t last = url.rfind('@'); last != std::string_view::npos && last >= authorityEnd) at = last;
  }
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)).append(url.substr(at + 1));
}

int32_t RelayUrl::EffectivePort() const { return port >= 0 ? port : DefaultPortOf(scheme); }

std::optional<RelayUrl> ParseRelayUrl(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(), IsSchemeChar)) return std::nullopt;

  std::string_view authority = text.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  }
  if (host.empty() || host.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;

  RelayUrl url;
  url.scheme = AsciiLower(scheme);
  url.host = AsciiLower(host);
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const int value = std::stoi(std::string(port));
    if (value > 65535) return std::nullopt;
    url.port = value;
  }
  return url;
}

}  // namespace korvi
