// What the session tests share: an option provider, a security factory, and
// a transport factory whose host accepts the connection and never answers.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "client/registry/TransportRegistry.h"
#include "client/sessions/RemoteClient.h"
#include "testsupport/MemoryDuplex.h"
#include "testsupport/TestHostConnection.h"
#include "transports/security/SecureChannelHandshake.h"

namespace korvi::testing {

class FixedOptionList final : public IOptionListProvider {
 public:
  Reference OptionList() override { return std::vector<uint16_t>{99}; }
};

class HandshakeSecurityFactory final : public INegotiationSecurityFactory {
 public:
  std::shared_ptr<INegotiationSecurity> Create() override {
    return std::make_shared<HandshakeNegotiationSecurity>(std::make_shared<SecureChannelHandshake>());
  }
};

// Installs the remote clients' providers for one test and clears them after.
class RemoteClientProviders {
 public:
  RemoteClientProviders() {
    RemoteClient::SetOptionProvider(std::make_shared<FixedOptionList>());
    RemoteClient::SetSecurityProvider(std::make_shared<HandshakeSecurityFactory>());
  }
  ~RemoteClientProviders() {
    RemoteClient::SetOptionProvider(nullptr);
    RemoteClient::SetSecurityProvider(nullptr);
    RemoteClient::SetServiceDirectory(nullptr);
  }
};

// A host that takes the connection and says nothing: a session to it stays pending.
class SilentHostFactory final : public ITransportFactory {
 public:
  std::shared_ptr<ITransport> Create(int32_t kind) override {
    auto duplex = MakeMemoryDuplex();
    std::lock_guard lock(mutex_);
    ends_.push_back(duplex.remote);
    return std::make_shared<MemoryTransport>(duplex.local, static_cast<TransportKind>(kind));
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Stream>> ends_;
};

// Each connect meets a test host of its own on the other end of an in-memory duplex.
class TestHostFactory final : public ITransportFactory {
 public:
  explicit TestHostFactory(SignInRoad road) : road_(road) {}

  std::shared_ptr<ITransport> Create(int32_t kind) override {
    auto duplex = MakeMemoryDuplex();
    auto host = std::make_unique<TestHostConnection>(duplex.remote, road_);
    host->Start();
    std::lock_guard lock(mutex_);
    hosts_.push_back(std::move(host));
    return std::make_shared<MemoryTransport>(duplex.local, static_cast<TransportKind>(kind));
  }

  // The host of the latest connect, or null before the first.
  TestHostConnection* LatestHost() {
    std::lock_guard lock(mutex_);
    return hosts_.empty() ? nullptr : hosts_.back().get();
  }

 private:
  SignInRoad road_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TestHostConnection>> hosts_;
};

}  // namespace korvi::testing
