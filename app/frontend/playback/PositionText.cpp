/*
 * Turns seconds into the bar's "position / duration" text: each value becomes a non-negative span,
 * is split into whole hours, minutes and seconds, and is then formatted.
 */
#include "app/frontend/playback/PositionText.h"

#include <fmt/format.h>

#include <cmath>

namespace korvi {

namespace {
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr int64_t kTicksPerHour = 60 * kTicksPerMinute;
constexpr int64_t kTicksPerDay = 24 * kTicksPerHour;
}  // namespace

TimeTextParts SplitTimeText(TimeSpan span) {
  const int64_t ticks = span.count() < 0 ? 0 : span.count();
  TimeTextParts parts;
  // Whole days are added back as 24 hours each: 93784 seconds give 1 * 24 + 26 % 24 = 26 hours,
  // then 1563 - 26 * 60 = 3 minutes and 4 seconds.
  parts.hours = ticks / kTicksPerDay * 24 + (ticks / kTicksPerHour) % 24;
  parts.minutes = ticks / kTicksPerMinute - (ticks / kTicksPerHour) * 60;
  parts.seconds = ticks / kTicksPerSecond - (ticks / kTicksPerMinute) * 60;
  return parts;
}

std::string TimeText(TimeSpan span) {
  const TimeTextParts p = SplitTimeText(span);
  return fmt::format(fmt::runtime(kTimeTextFormat), p.hours, p.minutes, p.seconds);
}

TimeSpan DisplaySpanFromSeconds(double seconds) {
  // Written as a negated test so that not-a-number, which fails every comparison, also becomes
  // zero.
  if (!(seconds > 0)) return TimeSpan::zero();
  // Infinity is held at the largest span like any other huge value.
  return TimeFromMilliseconds(seconds * 1000.0);
}

std::string PositionText(double positionSeconds, double durationSeconds) {
  return fmt::format(fmt::runtime(kPositionTextFormat), TimeText(DisplaySpanFromSeconds(positionSeconds)),
                     TimeText(DisplaySpanFromSeconds(durationSeconds)));
}

}  // namespace korvi
