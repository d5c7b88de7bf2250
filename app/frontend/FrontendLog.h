// The front end's one logger; its lines carry the app's module bit.
#pragma once

#include "foundation/logging/Logger.h"

namespace korvi {

const Logger& FrontendLog();
constexpr LogModule kFrontendModule = log_module::kApp;

}  // namespace korvi
