// Tells when the remote screen has settled: it shows something and has not
// changed for a quiet time; after a change it can settle again. Fed with a look at the screen now and then and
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

  // True once per settling: at the first look at which the screen, not
  // empty, has stayed the same for the quiet time since it last changed.
  bool Look(const graphics::Image& screen, Clock::time_point now);
  // Whether the screen has settled at least once.
  bool Settled() const { return ever_settled_; }

 private:
  std::chrono::milliseconds quiet_;
  graphics::Image last_;
  Clock::time_point since_{};
  bool settled_ = false;       // settled, and unchanged since
  bool ever_settled_ = false;
};

}  // namespace korvi
