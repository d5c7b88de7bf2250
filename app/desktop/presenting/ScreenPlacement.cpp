/*
 * Works out where the zoomed screen lies in the window's area, steps the zoom and paints the
 * screen there. In rounds the zoomed size through ZoomedLength and centres it; PaintPlaced then
 * applies the resulting offset and zoom as a cairo transform. The kSameZoom tolerance keeps
 * floating-point noise from adding a pixel, repeating a step or changing the filter.
 */
#include "app/desktop/presenting/ScreenPlacement.h"

#include <algorithm>
#include <cmath>

namespace korvi {

ScreenPlacement ScreenPlacement::In(double areaWidth, double areaHeight, int32_t screenWidth, int32_t screenHeight,
                                    double zoom) {
  ScreenPlacement placement;
  // ToScreen divides by the zoom, so zero, negative or non-finite values become 1.
  placement.zoom = zoom > 0 && std::isfinite(zoom) ? zoom : 1;
  const double width = ZoomedLength(screenWidth, placement.zoom);
  const double height = ZoomedLength(screenHeight, placement.zoom);
  placement.x = width < areaWidth ? std::floor((areaWidth - width) / 2) : 0;
  placement.y = height < areaHeight ? std::floor((areaHeight - height) / 2) : 0;
  return placement;
}

int32_t ZoomedLength(int32_t length, double zoom) {
  // 100 * 1.1 comes out slightly above 110; without the subtraction ceil would make it 111.
  const double zoomed = std::ceil(double(std::max(length, 0)) * zoom - screen_zoom::kSameZoom);
  return int32_t(std::clamp(zoomed, 1.0, 1e9));
}

double NextZoomStep(double zoom, bool up, double minimum, double maximum) {
  double next = zoom;
  if (up) {
    for (double step : screen_zoom::kSteps) {
      if (step > zoom + screen_zoom::kSameZoom) {
        next = step;
        break;
      }
    }
    if (next == zoom) next = maximum;
  } else {
    for (auto it = std::rbegin(screen_zoom::kSteps); it != std::rend(screen_zoom::kSteps); ++it) {
      if (*it < zoom - screen_zoom::kSameZoom) {
        next = *it;
        break;
      }
    }
    if (next == zoom) next = minimum;
  }
  // std::clamp needs its low bound no greater than its high one, so a maximum below the minimum
  // counts as the minimum.
  return std::clamp(next, minimum, std::max(minimum, maximum));
}

void PaintPlaced(cairo_t* cr, cairo_surface_t* screen, const ScreenPlacement& placement, double hostX,
                 double hostY) {
  cairo_save(cr);
  cairo_translate(cr, placement.x, placement.y);
  cairo_scale(cr, placement.zoom, placement.zoom);
  // Only the screen's own rectangle: the area around it keeps its background.
  cairo_rectangle(cr, hostX, hostY, cairo_image_surface_get_width(screen), cairo_image_surface_get_height(screen));
  const bool alpha = cairo_image_surface_get_format(screen) == CAIRO_FORMAT_ARGB32;
  if (alpha) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Keeps the rectangle as the current path; the cairo_fill below paints the screen over the
    // black through it.
    cairo_fill_preserve(cr);
  }
  cairo_set_source_surface(cr, screen, hostX, hostY);
  cairo_pattern_set_filter(cairo_get_source(cr),
                           placement.zoom >= 1 - screen_zoom::kSameZoom ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  // Smoothed at its edges, a picture (and the cursor patch over it) takes its
  // own edge pixels, not transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, alpha ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace korvi
