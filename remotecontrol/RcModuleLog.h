// The remote-control library's one logger; each component logs under its own
// module bit (log_module::kRemoteInput, kRemoteSession, kPlaybackClock).
#pragma once

#include "foundation/logging/Logger.h"

namespace korvi {

const Logger& RcModuleLog();

}  // namespace korvi
