// A launch link whose web console cannot be recorded; the message is shown to the user.
#pragma once

#include "foundation/core/KorviError.h"

namespace korvi {

class WebConsoleError : public KorviError {
 public:
  using KorviError::KorviError;
};

}  // namespace korvi
