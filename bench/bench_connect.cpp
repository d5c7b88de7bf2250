// Whole connects to the test host on loopback: TCP, TLS 1.2, the engine's
// opening and readiness, the NTLM sign-in, online, then the owner's close.
// Then the channel payload that flows after the sign-in: the host sends data
// chunks on a channel of the owner's, whose handler takes them on the
// engine's receive loop. Baseline in the same run: memcpy of 64 KiB.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "client/connection/ClientConnection.h"
#include "protocol/wire/ChannelMessages.h"
#include "client/registry/TransportRegistry.h"
#include "foundation/platform/IosPlatform.h"
#include "foundation/platform/PlatformFacts.h"
#include "foundation/settings/ConfigBackend.h"
#include "foundation/settings/ConfigStore.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/TlsTestHost.h"
#include "transports/security/SecureChannelHandshake.h"
#include "transports/tls/TlsClientConnection.h"

namespace {

using namespace korvi;

void BM_FullConnect(benchmark::State& state) {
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
    connection.SetSecurity(
        std::make_shared<HandshakeNegotiationSecurity>(std::make_shared<SecureChannelHandshake>()));
    connection.Connect("tls", "127.0.0.1", host.Port(), account.SignInName(), account.Password, "session", "");
    ++n;
    if (!connected.WaitFor(n)) {
      state.SkipWithError("no connect");
      break;
    }
    connection.Close(false, false);
    if (!closed.WaitFor(n)) {
      state.SkipWithError("no close");
      break;
    }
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

// The owner of the connection: it offers only the counting handler.
class BenchHost : public IConnectionHost {
 public:
  void OnHostValueA(const Guid&) override {}
  void OnHostValueB(const Guid&) override {}
  void OnWideValue(int64_t, bool) override {}
  std::shared_ptr<IChannelHandler> ChannelHandler() override { return handler; }
  std::shared_ptr<IChannelSource> ChannelSource() override { return nullptr; }
  bool WantsExtendedNotifications() override { return false; }
  Reference ExtendedHost() override { return {}; }
  uint16_t SessionKind() override { return 0; }
  std::string ConnectArgument() override { return {}; }
  void OnPeerRecord(uint32_t, uint16_t, const Reference&) override {}
  void OnChannelReady(const Reference&) override {}
  void OnSessionReady(const Reference&) override {}

  std::shared_ptr<CountingHandler> handler = std::make_shared<CountingHandler>();
};

void BM_ChannelPayloadAfterSignIn(benchmark::State& state) {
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
  connection.Connect("tls", "127.0.0.1", host.Port(), account.SignInName(), account.Password, "session", "");
  testing::TestHostConnection* side = host.WaitForConnection(0, std::chrono::seconds(10));
  if (!connected.WaitFor(1) || !side) {
    state.SkipWithError("no connect");
    return;
  }
  side->SwitchToChannel(kBenchChannel);
  const std::vector<uint8_t> round(kRoundBytes, 5);
  std::size_t sent = 0;
  for (auto _ : state) {
    side->SendChannelData(round);
    sent += round.size();
    if (!owner.handler->WaitFor(sent)) {
      state.SkipWithError("the payload did not arrive");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent));
  connection.Close(false, false);
}
BENCHMARK(BM_ChannelPayloadAfterSignIn)->UseRealTime();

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
