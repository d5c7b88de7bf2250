/*
 * Creates the shared logger on the first call and keeps it.
 */
#include "remotecontrol/RcModuleLog.h"

namespace korvi {

const Logger& RcModuleLog() {
  static const Logger log("RemoteControl");
  return log;
}

}  // namespace korvi
