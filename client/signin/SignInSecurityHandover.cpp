/*
 * Moves the security object's channel cipher into the engine; a missing cipher throws before the
 * engine is touched.
 */
#include "client/signin/SignInSecurityHandover.h"

#include "foundation/core/KorviError.h"
#include "protocol/engine/ConnectionCore.h"

namespace korvi {

void SetChannelSecurity(ConnectionCore& core, INegotiationSecurity& security) {
  auto cipher = security.ChannelCipher();
  if (!cipher) throw InvalidOperationError("the sign-in's key exchange has not completed");
  core.SetCipher(std::move(cipher));
}

}  // namespace korvi
