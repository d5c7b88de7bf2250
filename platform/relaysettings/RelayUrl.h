// The parts of a URL that relay settings care about: scheme, host and port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvi {

struct RelayUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  int32_t port = -1;   // -1 when the URL names none

  // The port the URL names, or its scheme's usual one (-1 when unknown).
  int32_t EffectivePort() const;
};

// nullopt when text is not "scheme://[user@]host[:port][/...]" with a port
// from 0 to 65535.
std::optional<RelayUrl> ParseRelayUrl(std::string_view text);

// The URL without the "user[:password]@" part of its authority, for logging
// and for reading relay settings: a relay or target address may carry
// credentials, and a password may hold an unencoded '/', '?' or '#'.
std::string WithoutUserInfo(std::string_view url);

// The text with ASCII letters in lower case; other bytes as they are.
std::string AsciiLower(std::string_view text);

// The text without spaces and tabs at either end.
std::string_view TrimBlanks(std::string_view text);

// 80 for http and ws, 443 for https and wss, 1080 for the socks schemes, -1 otherwise.
int32_t DefaultPortOf(std::string_view scheme);

}  // namespace korvi
