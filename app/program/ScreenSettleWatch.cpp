/*
 * Restarts a quiet period whenever the change count moves or is missing, and reports once when it
 * has passed.
 */
#include "app/program/ScreenSettleWatch.h"

namespace korvi {

bool ScreenSettleWatch::Look(std::optional<uint64_t> changes, Clock::time_point now) {
  // A missing count restarts the wait at every look, so time without a screen never counts as
  // quiet.
  if (!changes || changes != last_) {
    last_ = changes;
    since_ = now;
    settled_ = false;
    return false;
  }
  if (settled_ || now - since_ < quiet_) return false;
  settled_ = true;
  ever_settled_ = true;
  return true;
}

}  // namespace korvi
