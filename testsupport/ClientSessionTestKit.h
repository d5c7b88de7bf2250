// What the session tests share: an option provider and a security factory.
#pragma once

#include <memory>
#include <vector>

#include "transports/registry/TransportRegistry.h"
#include "client/sessions/RemoteClient.h"
#include "testsupport/MemoryTransportFactories.h"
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

}  // namespace korvi::testing
