// What the session tests share: an option provider, a security factory, and
// a transport factory whose host accepts the connection and never answers.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "client/registry/TransportRegistry.h"
#include "client/sessions/RemoteClient.h"
#include "testsupport/MemoryDuplex.h"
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

}  // namespace korvi::testing
