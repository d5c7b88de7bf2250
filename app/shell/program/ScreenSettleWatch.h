// Tells when the remote screen has settled: it shows something and has not
// changed for a quiet time. Fed with a look at the screen now and then and
// the time of each look, so tests give their own times.
#pragma once

#include <chrono>

#include "platform/graphics/Image.h"

namespace korvi {

// Whether two images have the same size and the same pixels.
bool SameImage(const graphics::Image& a, const graphics::Image& b);

class ScreenSettleWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ScreenSettleWatch(std::chrono::milliseconds quiet) : quiet_(quiet) {}

  // True once: at the first look at which the screen, not empty, has stayed
  // the same for the quiet time.
  bool Look(const graphics::Image& screen, Clock::time_point now);
  bool Settled() const { return settled_; }

 private:
  std::chrono::milliseconds quiet_;
  graphics::Image last_;
  Clock::time_point since_{};
  bool settled_ = false;
};

}  // namespace korvi
