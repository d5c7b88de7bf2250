// The network client library's logger: the engine, the wire and the sign-in
// log under it, and the client's exceptions report themselves to it.
#pragma once

#include "foundation/logging/Logger.h"

namespace korvi {

const Logger& NetClientLog();

}  // namespace korvi
