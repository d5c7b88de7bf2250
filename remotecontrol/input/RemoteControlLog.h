// The remote-control library's one named logger. Every class of the library
// logs through it under the module bit of its component (log_module::
// kRemoteInput for readers, receiver and input, kRemoteSession for the
// session, kPlaybackClock for the playback clock).
#pragma once

#include "foundation/logging/Logger.h"

namespace korvi {

const Logger& RemoteControlLog();

}  // namespace korvi
