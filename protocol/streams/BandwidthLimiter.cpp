#include "protocol/streams/BandwidthLimiter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvi {
namespace {

// Every double the limiter turns into a count passes through here, so that an
// odd configuration (a unit size of 0, a long idle time) saturates instead of
// overflowing.
int32_t SaturateToInt32(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(value, kMin, kMax));
}

int32_t SaturateToInt32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Units earned and the bucket's size round down: a part of a unit is not yet
// a unit. Units asked for and delays round up: a part of a unit costs a whole
// one, and a sender never starts early.
int32_t EarnedUnits(double value) { return SaturateToInt32(std::floor(value)); }
double NeededUnits(double value) { return std::ceil(value); }

}  // namespace

BandwidthLimiter::BandwidthLimiter(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void BandwidthLimiter::Configure(int32_t rate, int32_t unitSize, int32_t burstMilliseconds) {
  std::lock_guard lock(mutex_);
  state_.rate = rate;
  state_.unitSize = unitSize;
  state_.burstMilliseconds = burstMilliseconds;
  if (rate == kUnlimited) {
    state_.available = 0;
    state_.lastRefill.reset();
    state_.millisecondsPerUnit = 0.0;
    state_.debt = 0;
  } else {
    const double unitsPerSecond = static_cast<double>(rate) / unitSize;
    state_.millisecondsPerUnit = 1000.0 / unitsPerSecond;
    // The units earned in one burst window; multiplied first so that whole
    // results (300 ms at 10 units a second is 3) stay whole.
    state_.capacity = EarnedUnits(unitsPerSecond * burstMilliseconds / 1000.0);
    state_.available = state_.capacity;
  }
  state_.isConfigured = true;
}

int32_t BandwidthLimiter::GetDelay(int32_t count) {
  std::lock_guard lock(mutex_);
  if (!state_.isConfigured || state_.rate == kUnlimited) return 0;
  Refill(clock_());

  const int32_t units = SaturateToInt32(NeededUnits(static_cast<double>(count) / state_.unitSize));
  if (state_.available >= units) {
    state_.available = SaturateToInt32(int64_t{state_.available} - units);
    state_.lastDelay = 0;
    return 0;
  }
  const int64_t shortfall = int64_t{units} - state_.available;
  const double delay = NeededUnits(state_.millisecondsPerUnit * static_cast<double>(shortfall));
  state_.available = 0;
  if (delay > kMaxDelayMs) {
    // Beyond a second the shortfall is forgiven rather than carried.
    state_.debt = 0;
    state_.lastDelay = kMaxDelayMs;
    return kMaxDelayMs;
  }
  if (delay < kCreditDelayLimitMs && state_.debt + shortfall < state_.capacity / 3) {
    state_.debt = SaturateToInt32(state_.debt + shortfall);
    state_.lastDelay = 0;
    return 0;
  }
  state_.lastDelay = SaturateToInt32(delay);
  return state_.lastDelay;
}

void BandwidthLimiter::Refill(TimePoint now) {
  if (state_.lastRefill) {
    const double elapsedMs = std::chrono::duration<double, std::milli>(now - *state_.lastRefill).count();
    // The time the caller was told to wait earns nothing: those units were
    // already handed out. Less time than that makes `earned` negative.
    const int32_t earned = EarnedUnits((elapsedMs - state_.lastDelay) / state_.millisecondsPerUnit);
    state_.available = SaturateToInt32(std::min<int64_t>(state_.capacity, int64_t{state_.available} + earned));
    if (state_.debt != 0) {
      if (state_.available >= state_.debt) {
        state_.available -= state_.debt;
        state_.debt = 0;
      } else {
        state_.debt = SaturateToInt32(int64_t{state_.debt} - state_.available);
        state_.available = 0;
      }
    }
  }
  state_.lastRefill = now;
}

bool BandwidthLimiter::Wait(int32_t count, StopSignal& stopSignal, std::stop_token stop) {
  if (count <= 0) return true;
  const int32_t delay = GetDelay(count);
  if (delay == 0) return true;
  // A wait cut short by the stop token is no permission to send either.
  return !stopSignal.WaitFor(std::chrono::milliseconds(delay), std::move(stop));
}

BandwidthLimiter::State BandwidthLimiter::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace korvi
