// The web-view library's logger; module-filtered lines use the app's bit.
#pragma once

#include "foundation/logging/Logger.h"

namespace korvi {

const Logger& WebViewModuleLog();

}  // namespace korvi
