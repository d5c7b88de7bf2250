// The system's relay (proxy) settings: which relay entries they give for a URL.
// On Linux they come from the usual environment variables: http_proxy,
// https_proxy and no_proxy (each also in upper case, the lower-case form
// winning), and auto_proxy for the address of an auto-configuration script.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi {

// Kinds of relay entries.
namespace relay_type {
constexpr int32_t kAutoConfigurationUrl = 1;  // run the script at the entry's URL
constexpr int32_t kDirect = 2;                // no relay
constexpr int32_t kHttp = 4;                  // an HTTP relay
constexpr int32_t kHttps = 5;                 // an HTTP relay for secure targets (CONNECT)
constexpr int32_t kSocks = 6;                 // a SOCKS relay
}  // namespace relay_type

struct RelayEntry {
  int32_t type = relay_type::kDirect;
  std::string host;
  int32_t port = 0;
  std::string autoConfigurationUrl;  // only for kAutoConfigurationUrl

  bool operator==(const RelayEntry&) const = default;
};

class IRelaySettings {
 public:
  virtual ~IRelaySettings() = default;
  // Reads the settings now and lists the entries they give for url, in order.
  virtual std::vector<RelayEntry> EntriesFor(std::string_view url) = 0;
};

class EnvironmentRelaySettings final : public IRelaySettings {
 public:
  // Reads one variable; nullopt when it is not set.
  using Reader = std::function<std::optional<std::string>(const std::string& name)>;

  static constexpr std::string_view kAutoConfigurationVariable = "auto_proxy";

  // Over the process environment, or over reader (tests).
  explicit EnvironmentRelaySettings(Reader reader = nullptr);

  // For a URL whose host no_proxy names: nothing. Otherwise the
  // auto-configuration entry when auto_proxy is set, then the relay of the
  // URL's scheme (http_proxy for http, https_proxy for https) when set and
  // readable. URLs that do not parse give nothing.
  std::vector<RelayEntry> EntriesFor(std::string_view url) override;

 private:
  std::optional<std::string> Variable(std::string_view lowerCaseName) const;

  Reader reader_;
};

// Whether a no_proxy list (comma- or space-separated host names or domain
// suffixes, "*" for all) names host.
bool NoProxyMatches(std::string_view noProxy, std::string_view host);

// The entry a relay setting such as "http://user@relay:3128/" or "relay:3128"
// stands for, with type as given (a socks scheme makes it kSocks); nullopt
// when the setting does not parse.
std::optional<RelayEntry> ParseRelaySetting(std::string_view setting, int32_t type);

}  // namespace korvi
