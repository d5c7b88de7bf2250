// What the client's first TLS message asks the server for, as the server
// reads it off the wire: no session ticket, since no session of one connection
// is ever resumed by another and each handshake judges its certificate anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <vector>

#include "testsupport/LoopbackSocket.h"
#include "transports/tls/TlsClientConnection.h"
#include "transports/tls/TlsUpgradeSession.h"
#include "testsupport/MemoryDuplex.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kSessionTicketExtension = 35;
constexpr uint16_t kServerNameExtension = 0;

// Reads exactly n bytes; false when the stream ends first.
bool ReadExactly(Stream& stream, std::vector<uint8_t>& into, std::size_t n) {
  std::size_t have = into.size();
  into.resize(have + n);
  while (have < into.size()) {
    const std::size_t got = stream.Read(std::span(into).subspan(have));
    if (got == 0) return false;
    have += got;
  }
  return true;
}

// The extension types of the ClientHello in the first TLS record; nothing
// when the bytes are no ClientHello.
std::optional<std::vector<uint16_t>> ClientHelloExtensions(Stream& stream) {
  std::vector<uint8_t> record;
  if (!ReadExactly(stream, record, 5) || record[0] != 0x16) return std::nullopt;
  const std::size_t length = (std::size_t{record[3]} << 8) | record[4];
  std::vector<uint8_t> body;
  if (!ReadExactly(stream, body, length)) return std::nullopt;
  std::size_t at = 0;
  const auto need = [&](std::size_t n) { return at + n <= body.size(); };
  const auto u8 = [&] { return body[at++]; };
  const auto u16 = [&] {
    const uint16_t value = static_cast<uint16_t>((body[at] << 8) | body[at + 1]);
    at += 2;
    return value;
  };
  if (!need(4) || u8() != 0x01) return std::nullopt;  // handshake type: ClientHello
  at += 3;                                             // its length
  if (!need(2 + 32 + 1)) return std::nullopt;
  at += 2 + 32;                                        // version, random
  at += u8();                                          // session id
  if (!need(2)) return std::nullopt;
  at += u16();                                         // cipher suites
  if (!need(1)) return std::nullopt;
  at += u8();                                          // compression methods
  if (!need(2)) return std::nullopt;
  const std::size_t end = at + u16();
  std::vector<uint16_t> types;
  while (at + 4 <= end && need(4)) {
    types.push_back(u16());
    at += u16();
  }
  return types;
}

TEST(ClientHelloTest, TheClientAsksForNoSessionTicketOnEitherTlsRoad) {
  testing::LoopbackListener listener;
  // Kind 4: the transport's own connect, which waits for an answer that never comes.
  auto transport = std::make_shared<TlsClientConnection>();
  transport->SetConnectTimeout(5s);
  auto connect = std::async(std::launch::async, [&] {
    try {
      transport->ConnectTls(TransportKind::Tls, "localhost", listener.Port(), std::nullopt);
    } catch (const std::exception&) {
      // The server hangs up after reading the hello.
    }
  });
  {
    auto server = listener.Accept(10s);
    ASSERT_TRUE(server);
    const auto extensions = ClientHelloExtensions(*server);
    ASSERT_TRUE(extensions.has_value()) << "no ClientHello came";
    EXPECT_NE(std::find(extensions->begin(), extensions->end(), kServerNameExtension), extensions->end());
    EXPECT_EQ(std::find(extensions->begin(), extensions->end(), kSessionTicketExtension), extensions->end());
    server->Close();
  }
  connect.wait();

  // The in-place upgrade over a live stream.
  MemoryDuplex duplex = MakeMemoryDuplex();
  TlsUpgradeSession upgrader;
  std::stop_source stop;
  auto upgrade = std::async(std::launch::async, [&] {
    try {
      upgrader.Upgrade(duplex.local, StreamUpgradeRequest{"host.example", stop.get_token()});
    } catch (const std::exception&) {
    }
  });
  const auto extensions = ClientHelloExtensions(*duplex.remote);
  ASSERT_TRUE(extensions.has_value()) << "no ClientHello came";
  EXPECT_EQ(std::find(extensions->begin(), extensions->end(), kSessionTicketExtension), extensions->end());
  stop.request_stop();
  duplex.remote->Close();
  upgrade.wait();
}

}  // namespace
}  // namespace korvi
