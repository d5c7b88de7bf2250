// How a receive run can end besides the readers' own format and stream errors.
#pragma once

#include "foundation/core/KorviError.h"

namespace korvi {

// The host stream of a playing recording ended: there is nothing more to
// show. Reported instead of the plain end of the stream while the playback
// clock runs.
class EndOfPlaybackError : public KorviError {
 public:
  EndOfPlaybackError() : KorviError("the recording has ended") {}
};

// The host switched to a stream mode that this viewer cannot show.
class UnsupportedStreamModeError : public KorviError {
 public:
  UnsupportedStreamModeError() : KorviError("the host uses a screen mode this viewer cannot show") {}
};

}  // namespace korvi
