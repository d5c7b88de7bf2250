// Whole connects to the test host on loopback: TCP, TLS 1.2, the engine's
// opening and readiness, the NTLM sign-in, online, then the owner's close.
// Baseline in the same run: memcpy of 64 KiB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "client/connection/ClientConnection.h"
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
