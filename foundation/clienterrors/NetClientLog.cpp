/*
 * Hands out the client's one logger, constructed on first use.
 */
#include "foundation/clienterrors/NetClientLog.h"

namespace korvi {

const Logger& NetClientLog() {
  static const Logger log("Korvi.NetClient");
  return log;
}

}  // namespace korvi
