/*
 * Builds the shared logger once, on the first call.
 */
#include "remotecontrol/input/RemoteControlLog.h"

namespace korvi {

const Logger& RemoteControlLog() {
  static const Logger log("RemoteControl");
  return log;
}

}  // namespace korvi
