// Where on the remote screen a touch or the pointer lands: a point in remote
// pixels held inside the screen and cut to whole pixels, so that no pointer
// message carries a negative coordinate, one beyond the screen, or a value
// that is not a number.
#pragma once

#include "platform/ui/Geometry.h"
#include "remotecontrol/input/PointerPosition.h"

namespace korvi {

// Holds point within 0 <= x <= width and 0 <= y <= height; a coordinate that
// is not a number becomes 0, and a screen size that is negative or not a
// number counts as 0.
ui::Point ClampToScreen(ui::Point point, ui::Size screen);
// The clamped point with each coordinate truncated toward zero.
PointerPosition ToRemotePixel(ui::Point point, ui::Size screen);

}  // namespace korvi
