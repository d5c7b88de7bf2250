// Transport factories for tests that register their own transports: each
// connect gets one end of an in-memory duplex, and the factory plays (or
// leaves silent) the far end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "testsupport/MemoryDuplex.h"
#include "testsupport/TestHostConnection.h"
#include "transports/registry/TransportRegistry.h"

namespace korvi::testing {

// Nobody answers at the far end, so a connection (and a session over it)
// stays connecting while the test drives it by hand.
class SilentTransportFactory final : public ITransportFactory {
 public:
  std::shared_ptr<ITransport> Create(int32_t kind) override;

  // How many connects the factory has served.
  int Created();

  // Waits until the newest connection's first bytes reach the far end: by
  // then the engine has handed its own sender to the channel handlers, so a
  // sender a test attaches afterwards stays in place. Throws when no
  // connection comes or it sends nothing within the wait.
  void WaitForFirstBytes();

  // Writes whole engine messages to the newest connection, as its peer.
  void SendFromPeer(const std::vector<uint8_t>& frame);

 private:
  static constexpr std::chrono::seconds kWait{20};
  std::shared_ptr<MemoryStreamEnd> Newest();

  std::mutex mutex_;
  std::condition_variable created_;
  std::vector<std::shared_ptr<MemoryStreamEnd>> ends_;
};

// Each connect meets a test host of its own, started on the far end.
class MemoryHostFactory final : public ITransportFactory {
 public:
  explicit MemoryHostFactory(TestHostAccount account = {}, SignInRoad road = SignInRoad::Ntlm)
      : account_(std::move(account)), road_(road) {}

  std::shared_ptr<ITransport> Create(int32_t kind) override;

  // The host's end of the latest connect, to end the connection from the
  // host's side; null before the first.
  std::shared_ptr<Stream> LatestHostEnd();
  // The host of the latest connect, or null before the first.
  TestHostConnection* LatestHost();

 private:
  TestHostAccount account_;
  SignInRoad road_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TestHostConnection>> hosts_;
  std::vector<std::shared_ptr<Stream>> ends_;
};

}  // namespace korvi::testing
