// A frame-buffer listener that keeps what it was told, for the frame buffer's
// tests.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "app/frontend/screen/FrameBufferListener.h"

namespace korvi::testing {

// Owns copies of the mask and image, because UpdateCursor receives them by reference and a test
// looks at them after the call has returned.
struct CursorUpdate {
  bool flag;
  graphics::ImageMask mask;
  graphics::Image image;
  int32_t hotspotX, hotspotY;
  ScreenPosition position;
};

// The overriding callbacks that record something take the mutex, but the tests read the vectors
// directly without it, so read them when no callback can be running.
class RecordingListener : public IFrameBufferListener {
 public:
  void SetBitmapContext(std::shared_ptr<graphics::BitmapContext> context) override {
    std::lock_guard lock(mutex);
    contexts.push_back(std::move(context));
  }
  void UpdateCursor(bool flag, const graphics::ImageMask& mask, const graphics::Image& image, int32_t hotspotX,
                    int32_t hotspotY, ScreenPosition position) override {
    std::lock_guard lock(mutex);
    cursors.push_back(CursorUpdate{flag, mask, image, hotspotX, hotspotY, position});
  }
  // Copies the span into a vector of its own, so one entry stands for one call and a test can
  // count flushes.
  void InvalidateRects(std::span<const graphics::Rect> rects) override {
    std::lock_guard lock(mutex);
    invalidated.emplace_back(rects.begin(), rects.end());
  }
  void ClearCursor() override {
    std::lock_guard lock(mutex);
    ++clears;
  }
  // A fixed answer that differs from the {0, 0} a frame buffer gives without a listener.
  ScreenPosition GetPointerPosition() override { return ScreenPosition{7, 8}; }

  std::mutex mutex;
  std::vector<std::shared_ptr<graphics::BitmapContext>> contexts;
  std::vector<CursorUpdate> cursors;
  std::vector<std::vector<graphics::Rect>> invalidated;
  int clears = 0;
};

}  // namespace korvi::testing
