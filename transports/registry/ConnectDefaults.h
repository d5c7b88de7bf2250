// Default ports of the schemes, and of the services a client asks its peer for.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvi {

namespace connect_defaults {
constexpr int32_t kPlainPort = 2303;   // ws, tcp and the further plain name
constexpr int32_t kSecurePort = 443;   // tls and wss
// A scheme name with the plain default port that is no transport kind's name.
constexpr std::string_view kPlainSchemeName = "korvi";
// The services whose connects take the scheme's default port when given port 0
// (compared exactly, case-sensitive).
constexpr std::array<std::string_view, 4> kServiceNames = {"RemoteControl", "Console", "FileTransfer", "Terminal"};
}  // namespace connect_defaults

class ConnectDefaults {
 public:
  // 2303 for the further plain name, tcp and ws; 443 for tls and wss; else 0.
  static int32_t DefaultPort(std::string_view scheme);
  // DefaultPort(scheme) when the service is one of the four; else 0.
  static int32_t DefaultPortForService(std::string_view service, std::string_view scheme);
};

}  // namespace korvi
