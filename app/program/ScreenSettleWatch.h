// Tells when the remote screen has settled: it shows something and nothing
// has been drawn on it for a quiet time; after a change it can settle again.
// Fed now and then with the screen's change count (RemoteFrameBuffer's: the
// damage the frame buffer already knows, so a look costs nothing whatever the
// screen's size) and the time of each look, so tests give their own times.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace korvi {

class ScreenSettleWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ScreenSettleWatch(std::chrono::milliseconds quiet) : quiet_(quiet) {}

  // True once per settling: at the first look at which the screen, shown
  // (`changes` is nothing while there is no screen yet), has kept its change
  // count for the quiet time since it last changed. A redraw of the same
  // pixels is a change: the screen settles when the host stops drawing.
  bool Look(std::optional<uint64_t> changes, Clock::time_point now);
  // Whether the screen has settled at least once.
  bool Settled() const { return ever_settled_; }

 private:
  std::chrono::milliseconds quiet_;
  std::optional<uint64_t> last_;
  Clock::time_point since_{};
  bool settled_ = false;       // settled, and unchanged since
  bool ever_settled_ = false;
};

}  // namespace korvi
