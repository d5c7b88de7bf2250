/*
 * Hands out one shared logger, constructed on the first call.
 */
#include "foundation/PlatformLog.h"

namespace korvi {

const Logger& PlatformLog() {
  static const Logger log("Korvi.Platform");
  return log;
}

}  // namespace korvi
