// Arbitrary bytes as one host image update (PNG or JPEG by their signature)
// into a frame buffer with a 256 x 256 desktop, followed by a flush. A broken
// or oversized image must be logged and dropped; anything else is for the
// sanitizers to report.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/frontend/screen/RCLayer.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  static RCLayer layer;
  static RemoteFrameBuffer buffer;
  static const bool wired = [] {
    buffer.SetLayer(&layer);
    buffer.SetListener(&layer);
    buffer.Resize(256, 256, 4);
    return true;
  }();
  (void)wired;
  // The image lands at a corner chosen by its size, so edges get clipped too.
  const int32_t corner = int32_t(size % 300) - 20;
  buffer.DrawHostPixels(std::span<const uint8_t>(data, size), ScreenRect(corner, corner, corner + 1, corner + 1));
  buffer.Flush();
  return 0;
}
