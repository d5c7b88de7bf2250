// A host update the frame buffer cannot draw: a pixel format it does not
// take, pixel bytes that do not cover their rectangle, a bitmap it cannot
// make. It ends the receive run.
#pragma once

#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {

class FrameBufferError : public KorviError {
 public:
  explicit FrameBufferError(const std::string& detail) : KorviError("The screen update cannot be drawn: " + detail) {}
};

}  // namespace korvi
