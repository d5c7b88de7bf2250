/*
 * Creates each logger on first use, as a function-local static whose initialization C++ makes safe
 * between threads.
 */
#include "transports/tls/TlsModuleLog.h"

namespace korvi {

const Logger& TlsModuleLog() {
  static const Logger log("Korvi.Tls");
  return log;
}

const Logger& SecSslModuleLog() {
  static const Logger log("Korvi.SecSsl");
  return log;
}

const Logger& PlatformTrustLog() {
  static const Logger log("Korvi.PlatformTrust");
  return log;
}

}  // namespace korvi
