// The standard text of a GUID ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx") and new
// random GUIDs, as settings store the installation identity.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text/Guid.h"

namespace korvi {

// A new random (version 4) GUID from the system's secure random source.
Guid NewRandomGuid();

// Reads the standard text (either letter case, white space around it allowed);
// anything else throws FormatError.
Guid ParseGuid(std::string_view text);

// The standard text in lower case.
std::string GuidToText(const Guid& id);

}  // namespace korvi
