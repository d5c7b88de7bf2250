// What an event record's "reference" field holds: an object whose type the
// raising event defines. An empty value is the null reference.
#pragma once

#include <any>

namespace korvi {

using Reference = std::any;

}  // namespace korvi
