// The transports the test host serves, with the scheme a client writes to
// reach each one (the client's own scheme names) and the option text that
// selects it in korvi-testhost.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "transports/registry/SchemeNames.h"

namespace korvi::testing {

enum class HostTransport { Tcp, Tls, Ws, Wss };

struct HostTransportEntry {
  HostTransport transport;
  std::string_view scheme;  // also the option text
  bool tls;                 // TLS right after the TCP accept
  bool webSocket;           // the WebSocket upgrade before the engine's bytes
};

inline constexpr std::array<HostTransportEntry, 4> kHostTransports{{
    {HostTransport::Tcp, scheme_name::kTcp, false, false},
    {HostTransport::Tls, scheme_name::kTls, true, false},
    {HostTransport::Ws, scheme_name::kWebSocket, false, true},
    {HostTransport::Wss, scheme_name::kSecureWebSocket, true, true},
}};

inline const HostTransportEntry& EntryOf(HostTransport transport) {
  for (const auto& entry : kHostTransports)
    if (entry.transport == transport) return entry;
  return kHostTransports[1];
}

inline std::optional<HostTransport> HostTransportNamed(std::string_view name) {
  for (const auto& entry : kHostTransports)
    if (entry.scheme == name) return entry.transport;
  return std::nullopt;
}

}  // namespace korvi::testing
