// The app's one platform object: made by the program entry, kept for the life
// of the process and installed as the platform-facts provider before anything
// asks for device facts or the system relay lookup.
#pragma once

#include <memory>

#include "foundation/platform/IosPlatform.h"

namespace korvi {

// Makes the platform object on the first call and keeps it; installs it as
// PlatformFacts::Current() and returns it.
std::shared_ptr<IosPlatform> InstallAppPlatform();

// The kept platform object (the remote-control screen reads it when it starts
// a session); null before InstallAppPlatform.
std::shared_ptr<IosPlatform> AppPlatform();

}  // namespace korvi
