// The front end's one named logger; its classes log under the app's module
// bit (log_module::kApp).
#pragma once

#include "foundation/logging/Logger.h"

namespace korvi {

const Logger& FrontendLog();

}  // namespace korvi
