// A client connection whose transports come from a registry of the test's
// own: each connect gets one end of an in-memory duplex and a fresh test host
// on the other end, so that every connect meets a host of its own.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "client/connection/ClientConnection.h"
#include "client/registry/TransportRegistry.h"
#include "foundation/core/KorviError.h"
#include "foundation/platform/IosPlatform.h"
#include "foundation/platform/PlatformFacts.h"
#include "foundation/settings/ConfigBackend.h"
#include "foundation/settings/ConfigStore.h"
#include "testsupport/MemoryDuplex.h"
#include "testsupport/TestHostConnection.h"
#include "transports/security/SecureChannelHandshake.h"

namespace korvi::testing {

// Makes a memory transport per connect and starts a test host on its other end.
class MemoryHostFactory : public ITransportFactory {
 public:
  explicit MemoryHostFactory(TestHostAccount account = {}) : account_(std::move(account)) {}

  std::shared_ptr<ITransport> Create(int32_t kind) override {
    auto duplex = MakeMemoryDuplex();
    auto host = std::make_unique<TestHostConnection>(duplex.remote, SignInRoad::Ntlm, account_);
    host->Start();
    std::lock_guard lock(mutex_);
    hosts_.push_back(std::move(host));
    ends_.push_back(duplex.remote);
    return std::make_shared<MemoryTransport>(duplex.local, static_cast<TransportKind>(kind));
  }

  // The host's end of the latest connect, to end the connection from the host's side.
  std::shared_ptr<Stream> LatestHostEnd() {
    std::lock_guard lock(mutex_);
    return ends_.empty() ? nullptr : ends_.back();
  }
  TestHostConnection* LatestHost() {
    std::lock_guard lock(mutex_);
    return hosts_.empty() ? nullptr : hosts_.back().get();
  }

 private:
  TestHostAccount account_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TestHostConnection>> hosts_;
  std::vector<std::shared_ptr<Stream>> ends_;
};

// A fresh security object for one sign-in.
inline std::shared_ptr<INegotiationSecurity> NewSignInSecurity() {
  return std::make_shared<HandshakeNegotiationSecurity>(std::make_shared<SecureChannelHandshake>());
}

inline int32_t CodeOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const KorviError& e) {
    return e.HResult();
  } catch (...) {
    return 0;
  }
}

// Platform facts and a settings store for the engine's configuration.
class ConnectionEnvironment {
 public:
  ConnectionEnvironment() : previous_(PlatformFacts::Current()) {
    PlatformFacts::SetCurrent(std::make_shared<IosPlatform>());
    ConfigStore::SetBackend(std::make_shared<NullConfigBackend>());
  }
  ~ConnectionEnvironment() { PlatformFacts::SetCurrent(previous_); }

 private:
  std::shared_ptr<IPlatformFacts> previous_;
};

}  // namespace korvi::testing
