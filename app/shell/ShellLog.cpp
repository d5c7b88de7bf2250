/*
 * Hands out one logger, built on the first call and shared by all callers.
 */
#include "app/shell/ShellLog.h"

namespace korvi {

const Logger& ShellLog() {
  static const Logger log("Korvi.App.Shell");
  return log;
}

}  // namespace korvi
