// Rows of a screen's own pixels that an update is decoded straight into, a
// band of rows at a time, so no copy of the update is made on the way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "remotecontrol/screen/PixelFormatCode.h"

namespace korvi {

class PixelRows {
 public:
  virtual ~PixelRows() = default;

  // The layout the rows take: a code the pixel writer factory accepts.
  virtual PixelFormatCode Format() const = 0;
  // Room for `count` rows of the update from its row `top` (0 is the update's
  // first row): where the row's first pixel goes, and the bytes from one row
  // to the next. Each row holds the update's width in Format's pixels.
  virtual uint8_t* BeginRows(int32_t top, int32_t count, std::size_t& stride) = 0;
  // The rows BeginRows gave are written; they become the screen's.
  virtual void EndRows(int32_t top, int32_t count) = 0;
};

}  // namespace korvi
