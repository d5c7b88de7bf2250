// The app shell's logger; its lines go under the app's module bit.
#pragma once

#include "foundation/logging/Logger.h"

namespace korvi {

const Logger& ShellLog();

}  // namespace korvi
