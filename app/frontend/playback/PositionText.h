// The playback bar's position text: "position / duration", each as whole
// hours, minutes and seconds.
#pragma once

#include <cstdint>
#include <string>

#include "remotecontrol/playback/PlaybackTime.h"

namespace korvi {

// One time: hours (days counted in), minutes, seconds.
constexpr const char* kTimeTextFormat = "{0}:{1:02}:{2:02}";
// The position's time first, the duration's second.
constexpr const char* kPositionTextFormat = "{0} / {1}";

struct TimeTextParts {
  int64_t hours = 0;
  int64_t minutes = 0;
  int64_t seconds = 0;
  bool operator==(const TimeTextParts&) const = default;
};

// The three whole numbers of a span; a negative span counts as zero.
TimeTextParts SplitTimeText(TimeSpan span);
std::string TimeText(TimeSpan span);
// Seconds as the bar shows them: not-a-number and negatives are zero, and
// the span is held within the range the clock computes in.
TimeSpan DisplaySpanFromSeconds(double seconds);
std::string PositionText(double positionSeconds, double durationSeconds);

}  // namespace korvi
