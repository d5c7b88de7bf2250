// The cursor shown while the selected host cursor has no image: a white arrow
// with a black edge, 32 x 32, its tip at (10, 10).
#pragma once

#include "remotecontrol/screen/CursorShape.h"

namespace korvi {

// 32 AND-mask rows of 4 bytes, then 32 one-bit colour rows of 4 bytes.
CursorShape DefaultCursorShape();

}  // namespace korvi
