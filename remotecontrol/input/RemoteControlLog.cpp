#include "remotecontrol/input/RemoteControlLog.h"

namespace korvi {

const Logger& RemoteControlLog() {
  static const Logger log("KorviRC");
  return log;
}

}  // namespace korvi
