// A client connection whose transports come from a registry of the test's
// own: each connect gets one end of an in-memory duplex and a fresh test host
// on the other end, so that every connect meets a host of its own.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "client/connection/ClientConnection.h"
#include "transports/registry/TransportRegistry.h"
#include "foundation/core/KorviError.h"
#include "foundation/platform/IosPlatform.h"
#include "foundation/platform/PlatformFacts.h"
#include "foundation/settings/ConfigBackend.h"
#include "foundation/settings/ConfigStore.h"
#include "testsupport/MemoryDuplex.h"
#include "testsupport/MemoryTransportFactories.h"
#include "testsupport/TestHostConnection.h"
#include "transports/security/SecureChannelHandshake.h"

namespace korvi::testing {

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
