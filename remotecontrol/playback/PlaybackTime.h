// Time inside the playback clock: spans in ticks of 100 ns. Stream times
// arrive as milliseconds, seek targets as seconds; logs show seconds.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace korvi {

using TimeSpan = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

// Marks the absence of a time; no stream time can take it (stream times are
// unsigned 32-bit milliseconds plus unsigned 32-bit advances).
inline constexpr TimeSpan kNoTime = TimeSpan::min();

inline constexpr TimeSpan TimeFromMilliseconds(int64_t milliseconds) { return std::chrono::milliseconds(milliseconds); }

// Milliseconds with their fraction: the unit in which the clock compares and
// scales positions.
inline double TotalMilliseconds(TimeSpan span) { return static_cast<double>(span.count()) / 10'000.0; }

// Computed spans stay within this many ticks (about 7300 years) either way,
// so that a sum of a few of them cannot overflow.
inline constexpr int64_t kLargestComputedTicks = std::numeric_limits<int64_t>::max() / 4;

// The nearest tick to a count of milliseconds, held within
// +/- kLargestComputedTicks; not-a-number gives zero.
inline TimeSpan TimeFromMilliseconds(double milliseconds) {
  const double ticks = milliseconds * 10'000.0;
  if (std::isnan(ticks)) return TimeSpan::zero();
  constexpr double kLimit = static_cast<double>(kLargestComputedTicks);
  if (ticks >= kLimit) return TimeSpan(kLargestComputedTicks);
  if (ticks <= -kLimit) return TimeSpan(-kLargestComputedTicks);
  return TimeSpan(static_cast<int64_t>(std::llround(ticks)));
}

inline double ToSeconds(TimeSpan span) { return static_cast<double>(span.count()) * 1e-7; }

// The largest number of seconds a seek target may name: far beyond any
// recording, and small enough that converting it to ticks cannot overflow.
inline constexpr double kMaxSeekSeconds = 1e9;

}  // namespace korvi
