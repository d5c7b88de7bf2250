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

// The nearest tick to a count of milliseconds; the caller passes a finite value
// within the range of a time span.
inline TimeSpan TimeFromMilliseconds(double milliseconds) {
  return TimeSpan(static_cast<int64_t>(std::llround(milliseconds * 10'000.0)));
}

inline double ToSeconds(TimeSpan span) { return static_cast<double>(span.count()) * 1e-7; }

// The largest number of seconds a seek target may name: far beyond any
// recording, and small enough that converting it to ticks cannot overflow.
inline constexpr double kMaxSeekSeconds = 1e9;

}  // namespace korvi
