/*
 * Works out from environment variables which relays apply to a target URL. EntriesFor parses the
 * URL, lets no_proxy veto everything through NoProxyMatches, then lists an auto-configuration
 * script ahead of a fixed relay. Variable does the lookups through a replaceable reader, and
 * ParseRelaySetting turns a relay's text into an entry. Text that cannot be used yields no entry
 * rather than an error.
 */
#include "platform/relaysettings/RelaySettings.h"

#include <cstdlib>

#include "platform/relaysettings/RelayUrl.h"

namespace korvi {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

std::optional<std::string> ReadEnvironment(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
}

std::string_view WithoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

// Matches whole domain labels, ignoring ASCII case. "*.example.org", ".example.org" and
// "example.org" all reduce to the same suffix, which covers the bare domain and its subdomains.
bool NoProxyMatches(std::string_view noProxy, std::string_view host) {
  const std::string target = AsciiLower(WithoutBrackets(host));
  while (!noProxy.empty()) {
    // Either separator ends an item, so "a, b" also yields an empty item between them, skipped
    // below.
    const std::size_t end = noProxy.find_first_of(", ");
    std::string_view item = TrimBlanks(noProxy.substr(0, end));
    noProxy = end == std::string_view::npos ? std::string_view() : noProxy.substr(end + 1);
    if (item == "*") return true;
    if (item.starts_with("*.")) item.remove_prefix(1);
    if (item.starts_with(".")) item.remove_prefix(1);
    const std::string suffix = AsciiLower(WithoutBrackets(item));
    if (suffix.empty()) continue;
    if (target == suffix) return true;
    // The character before the suffix must be a dot: "a.example.org" (13 characters) against
    // "example.org" (11) looks at index 1 and matches, while "badexample.org" finds 'd' and does
    // not.
    if (target.size() > suffix.size() && target.ends_with(suffix) && target[target.size() - suffix.size() - 1] == '.')
      return true;
  }
  return false;
}

std::optional<RelayEntry> ParseRelaySetting(std::string_view setting, int32_t type) {
  setting = TrimBlanks(setting);
  if (setting.empty()) return std::nullopt;
  std::string text(setting);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  // The relay's credentials are not ours to use, and a password holding '/'
  // would otherwise be taken for the host.
  const auto url = ParseRelayUrl(WithoutUserInfo(text));
  if (!url) return std::nullopt;
  RelayEntry entry;
  // A socks scheme overrides the caller's type; with any other scheme, or none, the caller's type
  // stands.
  entry.type = url->scheme.starts_with("socks") ? relay_type::kSocks : type;
  entry.host = url->host;
  entry.port = url->EffectivePort();
  if (entry.port < 0) return std::nullopt;
  return entry;
}

// An empty reader is replaced by the process environment, so Variable can call reader_ unchecked.
EnvironmentRelaySettings::EnvironmentRelaySettings(Reader reader)
    : reader_(reader ? std::move(reader) : Reader(ReadEnvironment)) {}

std::optional<std::string> EnvironmentRelaySettings::Variable(std::string_view lowerCaseName) const {
  // An empty value counts as unset, so the upper-case name still gets its turn.
  if (auto value = reader_(std::string(lowerCaseName)); value && !value->empty()) return value;
  if (auto value = reader_(Upper(lowerCaseName)); value && !value->empty()) return value;
  return std::nullopt;
}

std::vector<RelayEntry> EnvironmentRelaySettings::EntriesFor(std::string_view url) {
  std::vector<RelayEntry> entries;
  const auto target = ParseRelayUrl(url);
  if (!target) return entries;
  // Checked before the script variable, so an exempt host gets neither script nor relay.
  if (const auto noProxy = Variable("no_proxy"); noProxy && NoProxyMatches(*noProxy, target->host)) return entries;

  if (const auto script = Variable(kAutoConfigurationVariable)) {
    RelayEntry entry;
    entry.type = relay_type::kAutoConfigurationUrl;
    entry.autoConfigurationUrl = std::string(TrimBlanks(*script));
    entries.push_back(std::move(entry));
  }
  // Targets with a scheme other than http or https get no fixed relay, though a script entry may
  // already be listed.
  std::optional<std::string> relay;
  int32_t type = relay_type::kHttp;
  if (target->scheme == "http") {
    relay = Variable("http_proxy");
  } else if (target->scheme == "https") {
    relay = Variable("https_proxy");
    type = relay_type::kHttps;
  }
  if (relay) {
    if (auto entry = ParseRelaySetting(*relay, type)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace korvi
