// A host stream that breaks its own format: an unknown message, a size beyond
// what the screen allows, a payload that does not add up. It ends the receive
// run.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {

// The value every stream-format failure carries.
constexpr int32_t kHostStreamErrorValue = 1;

class HostStreamException : public KorviError {
 public:
  // "The host stream is not valid."
  HostStreamException();
  // "The host stream is not valid: <detail>"
  explicit HostStreamException(const std::string& detail);
};

}  // namespace korvi
