// GDK key values to the keys the front end's key tables know: named keys by
// one table, everything else by the character its key types. The caller
// passes the key value its key has without modifiers, so that a key's press
// and release name the same key whatever Shift did in between.
#pragma once

#include <cstdint>
#include <optional>

#include "app/desktop/presenting/PhysicalKeyInput.h"

namespace korvi::gtk {

// The key a GDK key value names, or nothing for keys the tables do not know
// (dead keys, media keys, characters with no key of their own).
std::optional<PhysicalKey> KeyForKeyval(uint32_t keyval);

}  // namespace korvi::gtk
