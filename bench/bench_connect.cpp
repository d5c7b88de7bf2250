// Whole connects to the test host on loopback: TCP, TLS 1.2, the engine's
// opening and readiness, the NTLM sign-in, online, then the owner's close.
// Then the channel payload that flows after the sign-in: the host sends data
// chunks on a channel of the owner's, whose handler takes them on the
// engine's receive loop, and the other way, from the owner's channel pipe
// through the core's pump to the host. Baselines in the same run: a bare
// OpenSSL TLS 1.2 handshake on loopback, the same rounds' bytes through a bare
// OpenSSL stream, and memcpy of 64 KiB.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "client/connection/ClientConnection.h"
#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/streams/PipeRing.h"
#include "protocol/wire/ChannelMessages.h"
#include "transports/registry/TransportRegistry.h"
#include "foundation/platform/IosPlatform.h"
#include "foundation/platform/PlatformFacts.h"
#include "foundation/settings/ConfigBackend.h"
#include "foundation/settings/ConfigStore.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/TlsTestHost.h"
#include "testsupport/TlsTestServer.h"
#include "transports/security/SecureChannelHandshake.h"
#include "transports/tls/TlsClientConnection.h"

namespace {

using namespace korvi;

// One benchmark's failure, kept across its repetitions. Google Benchmark 1.7
// reads the first repetition's statistics even when that repetition failed
// (a crash when later ones did not), and stops the program when a failed
// repetition counts other iterations than the rest. So a failure is reported
// from inside the loop, where it counts the same iterations as the others,
// and once a benchmark has failed, each of its later repetitions fails at its
// first iteration: either all repetitions fail, or the first did not.
class Failure {
 public:
  explicit Failure(std::string& mark) : mark_(mark) {}
  bool Known() const { return !mark_.empty(); }
  void Set(const std::string& why) {
    if (mark_.empty()) mark_ = why;
  }
  // Inside the loop: reports the failure, if any; the caller then leaves the loop.
  bool Reported(benchmark::State& state) const {
    if (mark_.empty()) return false;
    state.SkipWithError(mark_.c_str());
    return true;
  }

 private:
  std::string& mark_;
};

void BM_FullConnect(benchmark::State& state) {
  static std::string failed;
  Failure failure(failed);
  PlatformFacts::SetCurrent(std::make_shared<IosPlatform>());
  ConfigStore::SetBackend(std::make_shared<NullConfigBackend>());
  testing::TestHostAccount account;
  testing::TlsTestHost host(TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}}), account);
  TransportRegistry registry;
  registry.RegisterTransport(4, std::make_shared<TlsTransportFactory>());
  ClientConnection connection(ConnectionOptions{}, &registry);
  connection.SetAcceptAnyCertificate(true);
  connection.SetCoreCodes({99});
  EventRecorder<EmptyEventArgs> connected(connection.Connected);
  EventRecorder<ConnectionClosedArgs> closed(connection.Disconnected);
  std::size_t n = 0;
  for (auto _ : state) {
    if (failure.Reported(state)) break;
    connection.SetSecurity(
        std::make_shared<HandshakeNegotiationSecurity>(std::make_shared<SecureChannelHandshake>()));
    connection.Connect("tls", "127.0.0.1", host.Port(), account.SignInName(), account.Password, "session", "");
    ++n;
    if (!connected.WaitFor(n)) {
      failure.Set("no connect");
    } else {
      connection.Close(false, false);
      if (!closed.WaitFor(n)) failure.Set("no close");
    }
    if (failure.Reported(state)) break;
  }
  state.counters["connects_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullConnect)->Unit(benchmark::kMillisecond)->UseRealTime();

// The payload of one round: the host sends it, the handler takes it all.
constexpr std::size_t kRoundBytes = 65536;
// A channel of the owner's, other than the sign-in's.
constexpr uint8_t kBenchChannel = 3;

// Counts the channel bytes it receives.
class CountingHandler : public IChannelHandler {
 public:
  uint8_t Channel() const override { return kBenchChannel; }
  void AttachSender(std::shared_ptr<IChannelSender>) override {}
  void Receive(std::span<const uint8_t> data) override {
    std::lock_guard lock(mutex_);
    received_ += data.size();
    wake_.notify_all();
  }
  void OnChannelOpened(const ChannelOpenMessage&) override {}
  void OnChannelValue(const ChannelRecord1&) override {}
  void OnChannelStopped() override {}
  void OnChannelSignal() override {}

  bool WaitFor(std::size_t total) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(30), [&] { return received_ >= total; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t received_ = 0;
};

// The sending side of the bench channel: the owner's bytes go through a pipe
// of the system's ring, which the core's pump drains.
class PipeSource : public IChannelSource {
 public:
  uint8_t Channel() const override { return kBenchChannel; }
  void Open(std::shared_ptr<IChannelSender>, int32_t) override {
    std::lock_guard lock(mutex_);
    opened_ = true;
    wake_.notify_all();
  }
  std::shared_ptr<Stream> GetStream() override { return pipe; }
  void OnChannelClosed() override { pipe->Close(); }

  bool WaitOpen() {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(10), [&] { return opened_; });
  }

  std::shared_ptr<BlockingPipeStream> pipe = std::make_shared<BlockingPipeStream>(kPipeRingBytes);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool opened_ = false;
};

// The owner of the connection: the counting handler, and the pipe source.
class BenchHost : public IConnectionHost {
 public:
  void OnHostValueA(const Guid&) override {}
  void OnHostValueB(const Guid&) override {}
  void OnWideValue(int64_t, bool) override {}
  std::shared_ptr<IChannelHandler> ChannelHandler() override { return handler; }
  std::shared_ptr<IChannelSource> ChannelSource() override { return source; }
  bool WantsExtendedNotifications() override { return false; }
  Reference ExtendedHost() override { return {}; }
  uint16_t SessionKind() override { return 0; }
  std::string ConnectArgument() override { return {}; }
  void OnPeerRecord(uint32_t, uint16_t, const Reference&) override {}
  void OnChannelReady(const Reference&) override {}
  void OnSessionReady(const Reference&) override {}

  std::shared_ptr<CountingHandler> handler = std::make_shared<CountingHandler>();
  std::shared_ptr<PipeSource> source = std::make_shared<PipeSource>();
};

void BM_ChannelPayloadAfterSignIn(benchmark::State& state) {
  static std::string failed;
  Failure failure(failed);
  PlatformFacts::SetCurrent(std::make_shared<IosPlatform>());
  ConfigStore::SetBackend(std::make_shared<NullConfigBackend>());
  testing::TestHostAccount account;
  testing::TlsTestHost host(TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}}), account);
  TransportRegistry registry;
  registry.RegisterTransport(4, std::make_shared<TlsTransportFactory>());
  ClientConnection connection(ConnectionOptions{}, &registry);
  BenchHost owner;
  connection.Initialize(&owner);
  connection.SetAcceptAnyCertificate(true);
  connection.SetCoreCodes({99});
  connection.SetSecurity(std::make_shared<HandshakeNegotiationSecurity>(std::make_shared<SecureChannelHandshake>()));
  EventRecorder<EmptyEventArgs> connected(connection.Connected);
  testing::TestHostConnection* side = nullptr;
  if (!failure.Known()) {
    connection.Connect("tls", "127.0.0.1", host.Port(), account.SignInName(), account.Password, "session", "");
    side = host.WaitForConnection(0, std::chrono::seconds(10));
    if (!connected.WaitFor(1) || !side) failure.Set("no connect");
  }
  if (!failure.Known()) side->SwitchToChannel(kBenchChannel);
  const std::vector<uint8_t> round(kRoundBytes, 5);
  std::size_t sent = 0;
  for (auto _ : state) {
    if (failure.Reported(state)) break;
    side->SendChannelData(round);
    sent += round.size();
    if (!owner.handler->WaitFor(sent)) failure.Set("the payload did not arrive");
    if (failure.Reported(state)) break;
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent));
  connection.Close(false, false);
}
BENCHMARK(BM_ChannelPayloadAfterSignIn)->UseRealTime();

// The other direction: the owner writes into its channel's pipe, the core's
// pump sends it as data chunks, the host counts what arrives.
void BM_ChannelPayloadToHostAfterSignIn(benchmark::State& state) {
  static std::string failed;
  Failure failure(failed);
  PlatformFacts::SetCurrent(std::make_shared<IosPlatform>());
  ConfigStore::SetBackend(std::make_shared<NullConfigBackend>());
  testing::TestHostAccount account;
  testing::TlsTestHost host(TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}}), account);
  TransportRegistry registry;
  registry.RegisterTransport(4, std::make_shared<TlsTransportFactory>());
  ClientConnection connection(ConnectionOptions{}, &registry);
  BenchHost owner;
  connection.Initialize(&owner);
  connection.SetAcceptAnyCertificate(true);
  connection.SetCoreCodes({99});
  connection.SetSecurity(std::make_shared<HandshakeNegotiationSecurity>(std::make_shared<SecureChannelHandshake>()));
  EventRecorder<EmptyEventArgs> connected(connection.Connected);
  testing::TestHostConnection* side = nullptr;
  if (!failure.Known()) {
    connection.Connect("tls", "127.0.0.1", host.Port(), account.SignInName(), account.Password, "session", "");
    side = host.WaitForConnection(0, std::chrono::seconds(10));
    if (!connected.WaitFor(1) || !side) failure.Set("no connect");
  }
  if (!failure.Known()) {
    side->SendFrame(ChannelRecord4{{kBenchChannel, testing::TestHostConnection::kChannelRequestValue}}.ToBytes());
    if (!owner.source->WaitOpen()) failure.Set("the channel did not open");
  }
  const std::vector<uint8_t> round(kRoundBytes, 6);
  std::size_t sent = 0;
  for (auto _ : state) {
    if (failure.Reported(state)) break;
    owner.source->pipe->Write(round);
    sent += round.size();
    if (!side->WaitForClientDataBytes(sent, std::chrono::seconds(30))) {
      const testing::TestHostConnection::ClientData arrived = side->ClientDataSoFar();
      failure.Set("the payload did not arrive: " + std::to_string(arrived.bytes) + " of " + std::to_string(sent) +
                  " bytes, " + std::to_string(owner.source->pipe->Length()) + " still in the pipe");
    }
    if (failure.Reported(state)) break;
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent));
  owner.source->pipe->Close();
  connection.Close(false, false);
}
BENCHMARK(BM_ChannelPayloadToHostAfterSignIn)->UseRealTime();

// ---- Baselines: OpenSSL alone on loopback, to a server of the same kind.

struct BareServer {
  TestIdentity identity = TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}});
  // Answers one byte per round of the channel benchmarks.
  TlsTestServer listener{identity, TlsTestServer::Options{{}, kRoundBytes}};
};

BareServer& Bare() {
  static BareServer server;
  return server;
}

// A TCP connection (no Nagle) and a TLS 1.2 session over it, as the client's
// transport makes them; the certificate is not judged. A step that fails
// leaves its reason in `failure`.
struct BareSession {
  explicit BareSession(int32_t port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
      failure = "no socket";
      return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      failure = "no connect";
      return;
    }
    context.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
    session.reset(SSL_new(context.get()));
    SSL_set_fd(session.get(), fd);
    if (SSL_connect(session.get()) != 1) failure = "no handshake";
  }
  ~BareSession() {
    if (session && failure.empty()) SSL_shutdown(session.get());
    session.reset();
    if (fd >= 0) close(fd);
  }
  BareSession(const BareSession&) = delete;
  BareSession& operator=(const BareSession&) = delete;

  int fd = -1;
  SslCtxPtr context;
  SslPtr session;
  std::string failure;
};

void BM_BareTlsHandshake(benchmark::State& state) {
  static std::string failed;
  Failure failure(failed);
  const int32_t port = Bare().listener.Port();
  for (auto _ : state) {
    if (failure.Reported(state)) break;
    BareSession session(port);
    benchmark::DoNotOptimize(session.fd);
    if (!session.failure.empty()) failure.Set(session.failure);
  }
  state.counters["connects_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareTlsHandshake)->Unit(benchmark::kMillisecond)->UseRealTime();

// The channel rounds' bytes through OpenSSL alone, the server answering each round.
void BM_BareTlsStream(benchmark::State& state) {
  static std::string failed;
  Failure failure(failed);
  BareSession bare(Bare().listener.Port());
  if (!bare.failure.empty()) failure.Set(bare.failure);
  const std::vector<uint8_t> round(kRoundBytes, 5);
  uint8_t ack = 0;
  for (auto _ : state) {
    if (failure.Reported(state)) break;
    for (std::size_t done = 0; done < round.size();) {
      const int n = SSL_write(bare.session.get(), round.data() + done,
                              static_cast<int>(std::min<std::size_t>(round.size() - done, 16384)));
      if (n <= 0) {
        failure.Set("the write failed");
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (!failure.Known() && SSL_read(bare.session.get(), &ack, 1) != 1) failure.Set("no answer");
    if (failure.Reported(state)) break;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRoundBytes));
}
BENCHMARK(BM_BareTlsStream)->UseRealTime();

void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> from(65536, 7), to(65536);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_MemcpyBaseline);

}  // namespace
