// What the frame buffer needs of the screen that owns it: to be told, on the
// main thread, that the remote bitmap changed size.
#pragma once

#include <cstdint>
#include <functional>

namespace korvi {

class IFrameBufferOwner {
 public:
  virtual ~IFrameBufferOwner() = default;
  // The desktop's new size in pixels; called on the main thread.
  virtual void FitZoom(int32_t width, int32_t height) = 0;
};

// Runs a call on the main thread; the UI layer supplies it.
using MainThreadPost = std::function<void(std::function<void()>)>;

}  // namespace korvi
