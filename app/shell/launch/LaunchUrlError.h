// A launch link that cannot be opened; the message is the text shown to the user.
#pragma once

#include "foundation/core/KorviError.h"

namespace korvi {

class LaunchUrlError : public KorviError {
 public:
  using KorviError::KorviError;
};

}  // namespace korvi
