// Hands the security object of a completed sign-in to the connection engine:
// its keystreams become the engine's channel cipher, so the engine's
// encryption switch encrypts with the outgoing keystream and the receiver
// decrypts with the incoming one.
#pragma once

#include "client/signin/NegotiationSecurity.h"

namespace korvi {

class ConnectionCore;

// InvalidOperationError when the key exchange has not completed or the engine
// has no sender yet.
void SetChannelSecurity(ConnectionCore& core, INegotiationSecurity& security);

}  // namespace korvi
