// The named logger of the platform library (platform facts and the system
// relay lookup); it logs without a module bit.
#pragma once

#include "foundation/logging/Logger.h"

namespace korvi {

const Logger& PlatformLog();

}  // namespace korvi
