/*
 * One shared logger, created on the first call and reused afterwards.
 */
#include "app/frontend/FrontendLog.h"

namespace korvi {

const Logger& FrontendLog() {
  static const Logger log("Frontend");
  return log;
}

}  // namespace korvi
