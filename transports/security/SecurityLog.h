// The security library's logger. Its lines never carry a password, a key or
// any other secret byte.
#pragma once

#include "foundation/logging/Logger.h"

namespace korvi {

const Logger& SecurityLog();

}  // namespace korvi
