// Throughput through the TLS transport's stream on loopback, beside OpenSSL's
// own SSL_write/SSL_read loop on a blocking socket to the same server in the
// same run. The server reads everything and answers one byte per iteration.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "testsupport/TlsTestServer.h"
#include "transports/tls/TlsClientConnection.h"

namespace korvi {
namespace {

// Bytes written per iteration before the server's one-byte answer.
constexpr std::size_t kBytesPerIteration = 8 << 20;

// Members initialize in declaration order, and each one leans on those above it: the CA signs the
// server's certificate, the listener presents that certificate, and the anchors hold the CA alone.
// Reordering them would read members not yet built.
struct Fixture {
  TestIdentity ca = TestCertificates::MakeCa("Bench CA");
  TestIdentity server = TestCertificates::Issue(ca, {"localhost", {"localhost"}, {}});
  TlsTestServer listener{server, TlsTestServer::Options{{}, kBytesPerIteration}};
  std::shared_ptr<const TrustAnchors> anchors = TrustAnchors::FromCertificates({ca.certificate.get()});
};

// Built on the first call and kept until the program exits, so both benchmarks and all piece sizes
// meet the same listener and certificate, and key generation stays out of the timed loops.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_TlsTransportStream(benchmark::State& state) {
  const auto piece = static_cast<std::size_t>(state.range(0));
  // Connecting and the handshake come before the timed loop.
  Fixture& fixture = Shared();
  TlsClientConnection transport;
  transport.SetTrustAnchors(fixture.anchors);
  transport.ConnectTls(TransportKind::Tls, "localhost", fixture.listener.Port(), std::nullopt);
  std::shared_ptr<Stream> stream = transport.GetStream();
  const std::vector<uint8_t> data(piece, 0x5A);
  uint8_t ack = 0;
  for (auto _ : state) {
    // The piece size must divide kBytesPerIteration, or the last write overshoots it: 8 MiB is 512
    // writes of 16384 bytes or 128 of 65536.
    for (std::size_t sent = 0; sent < kBytesPerIteration; sent += piece) stream->Write(data);
    // Waiting for the answer makes the iteration last until the server has read the data, not just
    // until socket buffers took it.
    if (stream->Read(std::span<uint8_t>(&ack, 1)) != 1) throw std::runtime_error("no answer");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytesPerIteration);
  transport.Disconnect(0);
}

void BM_BareSslWriteRead(benchmark::State& state) {
  const auto piece = static_cast<std::size_t>(state.range(0));
  Fixture& fixture = Shared();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  // Without this, Nagle's algorithm could hold back a short last segment until earlier data is
  // acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(fixture.listener.Port()));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
  SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
  // Equal lower and upper limits leave TLS 1.2 as the one version the handshake can settle on.
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
  SslPtr session(SSL_new(context.get()));
  SSL_set_fd(session.get(), fd);
  if (SSL_connect(session.get()) != 1) throw std::runtime_error("handshake");
  const std::vector<uint8_t> data(piece, 0x5A);
  uint8_t ack = 0;
  for (auto _ : state) {
    for (std::size_t sent = 0; sent < kBytesPerIteration; sent += piece) {
      std::size_t done = 0;
      while (done < piece) {
        // A TLS record carries at most 16384 bytes of plaintext, so a 65536-byte piece takes four
        // full writes.
        const int n = SSL_write(session.get(), data.data() + done, static_cast<int>(std::min<std::size_t>(piece - done, 16384)));
        if (n <= 0) throw std::runtime_error("write");
        done += static_cast<std::size_t>(n);
      }
    }
    if (SSL_read(session.get(), &ack, 1) != 1) throw std::runtime_error("no answer");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytesPerIteration);
  SSL_shutdown(session.get());
  // SSL_set_fd leaves the descriptor with the caller, so it is closed separately, after the
  // session is gone.
  session.reset();
  close(fd);
}

// Rates use wall-clock time, since this thread's processor time would miss its waits for the
// server.
BENCHMARK(BM_TlsTransportStream)->Arg(16384)->Arg(65536)->UseRealTime();
BENCHMARK(BM_BareSslWriteRead)->Arg(16384)->Arg(65536)->UseRealTime();

}  // namespace
}  // namespace korvi
