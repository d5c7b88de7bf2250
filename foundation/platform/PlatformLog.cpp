/*
 * Makes the logger on first use and hands out the same one from then on.
 */
#include "foundation/platform/PlatformLog.h"

namespace korvi {

const Logger& PlatformLog() {
  static const Logger log("Korvi.Platform");
  return log;
}

}  // namespace korvi
