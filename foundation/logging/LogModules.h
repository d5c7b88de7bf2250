// Module bits that filter debug and info output: each component logs under its
// own bit, and the global mask says which components are heard.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace korvi {

struct LogModule {
  uint64_t bits = 0;
  constexpr LogModule operator|(LogModule other) const { return {bits | other.bits}; }
  constexpr bool operator==(const LogModule&) const = default;
};

namespace log_module {
constexpr LogModule kConnection{0x100};       // connection core, transport adapters, TLS transport
constexpr LogModule kClient{0x200};           // client connection
constexpr LogModule kClientConnection{0x400}; // connection lines of the network client
constexpr LogModule kPipe{0x800};             // pipe streams of the network client
constexpr LogModule kCertificates{0x1000};    // certificate checks
constexpr LogModule kMessages{0x2000};        // message handlers of the network client
constexpr LogModule kRawFrames{0x4000};       // raw frames
constexpr LogModule kApp{0x200000};           // the app and the web-console view
constexpr LogModule kRemoteInput{0x800000};   // remote-control readers and input
constexpr LogModule kWebSocketConnect{0x4000000};
constexpr LogModule kWebSocketFrames{0x8000000};
constexpr LogModule kRemoteSession{0x20000000};
constexpr LogModule kPlaybackClock{0x40000000};
}  // namespace log_module

// Display names of the 24 module bits (0x100 to 0x80000000), in ascending order.
const std::map<uint64_t, std::string>& LogModuleNames();

}  // namespace korvi
