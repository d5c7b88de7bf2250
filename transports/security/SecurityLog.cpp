/*
 * Builds the library's one shared logger on first use.
 */
#include "transports/security/SecurityLog.h"

namespace korvi {

const Logger& SecurityLog() {
  static const Logger log("Korvi.Security");
  return log;
}

}  // namespace korvi
