/*
 * Decides when a screen has settled by comparing each look with the last one pixel by pixel and
 * timing how long they have stayed equal.
 */
#include "app/shell/program/ScreenSettleWatch.h"

#include <cairo.h>

#include <cstring>

namespace korvi {

bool SameImage(const graphics::Image& a, const graphics::Image& b) {
  // Two empty images count as the same, an empty and a filled one as different.
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() == b.IsEmpty();
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.HasAlpha() != b.HasAlpha()) return false;
  cairo_surface_t* left = a.Surface();
  cairo_surface_t* right = b.Surface();
  // Cairo requires a flush before a surface's pixels are read directly, so that pending drawing
  // has reached them.
  cairo_surface_flush(left);
  cairo_surface_flush(right);
  if (cairo_image_surface_get_format(left) != cairo_image_surface_get_format(right)) return false;
  const unsigned char* leftData = cairo_image_surface_get_data(left);
  const unsigned char* rightData = cairo_image_surface_get_data(right);
  if (leftData == nullptr || rightData == nullptr) return false;
  const int leftStride = cairo_image_surface_get_stride(left);
  const int rightStride = cairo_image_surface_get_stride(right);
  // Four bytes a pixel in both formats an image has; padding is not compared.
  const std::size_t rowBytes = static_cast<std::size_t>(a.Width()) * 4;
  // Each row is found through its own surface's stride, as the two may pad their rows differently.
  for (int y = 0; y < a.Height(); ++y) {
    if (std::memcmp(leftData + static_cast<std::ptrdiff_t>(y) * leftStride,
                    rightData + static_cast<std::ptrdiff_t>(y) * rightStride, rowBytes) != 0) {
      return false;
    }
  }
  return true;
}

bool ScreenSettleWatch::Look(const graphics::Image& screen, Clock::time_point now) {
  // The empty test is needed as well, since SameImage calls two empty images equal and a blank
  // screen would otherwise settle.
  if (screen.IsEmpty() || !SameImage(screen, last_)) {
    last_ = screen;
    since_ = now;
    settled_ = false;
    return false;
  }
  // With a quiet time of 500 ms and a change seen at 0, looks at 100 to 400 return false, the one
  // at 500 true, and later ones false until the screen changes again.
  if (settled_ || now - since_ < quiet_) return false;
  settled_ = true;
  ever_settled_ = true;
  return true;
}

}  // namespace korvi
