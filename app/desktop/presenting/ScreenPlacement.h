// Where the remote screen lies in the window's area at the remote view's
// zoom: scaled by the zoom and centred where it is smaller than the area, its
// corner on a whole pixel; the way back from a point of the area to the host
// pixel under it; the zoom steps the keys and the wheel move through; and the
// painting of the window surface at that place. The same numbers serve the
// picture and the pointer, so a click lands on the pixel the user sees.
//
// No toolkit; main thread (plain values).
#pragma once

#include <cairo.h>

#include <cstdint>

#include "platform/ui/Geometry.h"

namespace korvi {

namespace screen_zoom {
// The zoom steps, smallest first: ctrl+plus and ctrl+wheel up go to the next
// larger one, ctrl+minus and ctrl+wheel down to the next smaller one, within
// the remote view's zoom range (the fitting zoom at the bottom).
constexpr double kSteps[] = {0.1, 0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.25, 1.5, 2, 3, 4, 6, 8, 10};
// Zooms this close count as the same step.
constexpr double kSameZoom = 1e-6;
}  // namespace screen_zoom

struct ScreenPlacement {
  double zoom = 1;
  // The screen's top-left corner in the area, whole pixels.
  double x = 0;
  double y = 0;

  // The screen of screenWidth x screenHeight host pixels at `zoom` in an
  // area of areaWidth x areaHeight.
  static ScreenPlacement In(double areaWidth, double areaHeight, int32_t screenWidth, int32_t screenHeight, double zoom);
  // The host position under the area pixel whose corner is (areaX, areaY),
  // not clamped: the host pixel painted at that pixel's centre, which is the
  // one the user sees there at any zoom.
  ui::Point ToScreen(double areaX, double areaY) const {
    return {(areaX + 0.5 - x) / zoom, (areaY + 0.5 - y) / zoom};
  }
};

// The area the screen takes at `zoom`, whole pixels, at least one.
int32_t ZoomedLength(int32_t length, double zoom);

// The next zoom step above (up) or below `zoom`, kept within [minimum, maximum];
// `zoom` itself when there is none.
double NextZoomStep(double zoom, bool up, double minimum, double maximum);

// Paints `screen` (the frame buffer's bitmap, or a part of it whose top-left
// corner is the host pixel (hostX, hostY), as the cursor patch is) at its
// place; host pixels stay sharp at 1:1 and larger, and are smoothed
// bilinearly when the screen is shrunk to fit (the toolkit's finer filter
// costs about ten times as much for a full update, too slow for a moving
// screen). Pixels the host has not drawn (transparent) show black.
void PaintPlaced(cairo_t* cr, cairo_surface_t* screen, const ScreenPlacement& placement, double hostX = 0,
                 double hostY = 0);

}  // namespace korvi
