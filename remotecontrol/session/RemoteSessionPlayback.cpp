// Playback control: the front end's playback commands, the peer's playback
// notifications, the clock's reports, and the data requests that keep the
// peer streaming a fixed window ahead of the playback position.
#include "remotecontrol/session/RemoteSession.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/logging/LogModules.h"
#include "protocol/packets/ChannelSender.h"
#include "remotecontrol/RcModuleLog.h"
#include "remotecontrol/session/SessionTexts.h"

namespace korvi {
namespace {

using log_module::kRemoteSession;
namespace codes = session_codes;

constexpr TimeSpan kPlaybackWindow = std::chrono::milliseconds(codes::kPlaybackWindowMs);

// Whole milliseconds, truncated toward zero, within what the 32-bit messages carry.
uint32_t WireMilliseconds(int64_t milliseconds) {
  // Without the clamp the cast would wrap: -1 would go out as 4294967295. Here a negative value
  // becomes 0 and anything above 2147483647 becomes 2147483647.
  return static_cast<uint32_t>(std::clamp<int64_t>(milliseconds, 0, std::numeric_limits<int32_t>::max()));
}

int64_t WholeMilliseconds(TimeSpan span) { return std::chrono::duration_cast<std::chrono::milliseconds>(span).count(); }

// The playback clock's states 0 to 3 as the values of PlaybackStateChanged.
constexpr int32_t kPlaybackStateValues[] = {codes::playback_state::kStopped, codes::playback_state::kPlaying,
                                            codes::playback_state::kPaused, codes::playback_state::kSeeking};

}  // namespace

// Tells the peer up to which playback time it may send. Without a sender the call does nothing,
// and the caller is not told.
void RemoteSession::SendPlaybackLimit(int64_t milliseconds) {
  if (const auto sender = Sender()) sender->SendUInt32C(WireMilliseconds(milliseconds));
}

void RemoteSession::SendPlaybackPosition(int64_t milliseconds) {
  if (const auto sender = Sender()) sender->SendUInt32D(WireMilliseconds(milliseconds));
}

void RemoteSession::StartPlayback() {
  RcModuleLog().Info(kRemoteSession, "start playback");
  if (clock_->State() == PlaybackClockState::Stopped) {
    // Holds the playback position of the last request, not the limit that was sent. From 0,
    // OnClockPosition asks again once the position passes 1000 ms.
    last_requested_ticks_ = 0;
    SendPlaybackLimit(WholeMilliseconds(kPlaybackWindow));
    SendPlaybackPosition(0);
    clock_->SetBaseOffset(0);
  }
  // Runs in every state. From a pause nothing is sent and the base offset stays, so playback goes
  // on where it was.
  clock_->Resume();
}

void RemoteSession::PausePlayback() {
  RcModuleLog().Info(kRemoteSession, "pause playback");
  clock_->Pause();
}

void RemoteSession::SetPlaybackSpeed(double speed) {
  RcModuleLog().Info(kRemoteSession, "playback speed {0}", speed);
  clock_->SetSpeed(speed);
}

void RemoteSession::Seek(double seconds) {
  RcModuleLog().Info(kRemoteSession, "seek to {0} s from {1} s", seconds, Position());
  seek_target_ = seconds;
  if (const auto screen = Screen()) screen->NotifySeek(seconds);
  clock_->Seek(seconds);
  if (seconds == Position()) return;
  // Later positions are measured from the target. After a jump from 60 s back to 10 s, the old
  // value would give a difference of -50 s and hold back new requests until playback had passed 60
  // s again.
  last_requested_ticks_ = TimeFromMilliseconds(seconds * 1000.0).count();
  const double whole = std::trunc(seconds);
  // The position goes out in whole seconds, the limit with its fraction: a seek to 12.5 s sends
  // position 12000 and limit 14500.
  SendPlaybackPosition(static_cast<int64_t>(whole) * 1000);
  SendPlaybackLimit(WholeMilliseconds(kPlaybackWindow + TimeFromMilliseconds(seconds * 1000.0)));
}

void RemoteSession::OnStreamTime(int32_t milliseconds) {
  clock_->SetStreamTime(static_cast<uint32_t>(milliseconds));
  RcModuleLog().Debug(kRemoteSession, "stream time {0} ms", milliseconds);
}

void RemoteSession::OnStreamTimeAdvance(int32_t tensOfMilliseconds) {
  clock_->AdvanceStreamTime(static_cast<uint32_t>(tensOfMilliseconds));
  RcModuleLog().Debug(kRemoteSession, "stream time advance {0}", tensOfMilliseconds);
}

void RemoteSession::OnEndOfData() {
  // Only the clock is told here; listeners get kFinished from OnClockFinished, once the clock
  // raises PlaybackFinished.
  clock_->MarkEndOfData();
  RcModuleLog().Debug(kRemoteSession, "end of the recorded data");
}

void RemoteSession::OnRecordingLength(int32_t milliseconds) {
  RcModuleLog().Info(kRemoteSession, "recording length {0} ms", milliseconds);
  {
    std::lock_guard lock(mutex_);
    recording_length_ = milliseconds;
  }
  // Called after mutex_ is released, so no handler the clock may run from here executes under that
  // lock.
  clock_->SetDuration(static_cast<uint32_t>(milliseconds));
}

// The handlers capture a bare this, so the subscriptions must not outlive the session. Each call
// adds to the list without clearing it; a second call would have every report handled twice while
// the first set is held.
void RemoteSession::SubscribeClock() {
  std::lock_guard lock(clock_subscriptions_mutex_);
  clock_subscriptions_.push_back(
      clock_->PositionChanged.Subscribe([this](const PlaybackPositionEventArgs& a) { OnClockPosition(a); }));
  clock_subscriptions_.push_back(
      clock_->StateChanged.Subscribe([this](const PlaybackStateEventArgs& a) { OnClockStateChanged(a); }));
  clock_subscriptions_.push_back(clock_->SeekCompleted.Subscribe([this](const NoArgs&) { OnClockReset(); }));
  clock_subscriptions_.push_back(clock_->PlaybackFinished.Subscribe([this](const NoArgs&) { OnClockFinished(); }));
}

void RemoteSession::OnClockPosition(const PlaybackPositionEventArgs& args) {
  const TimeSpan p = args.Position;
  if (clock_->State() == PlaybackClockState::Seeking) {
    RcModuleLog().Debug(kRemoteSession, "position {0} s while seeking", ToSeconds(p));
  } else {
    const TimeSpan last(last_requested_ticks_.load());
    // Asks again once more than half the window has been played since the last request. With the
    // last one at 4.0 s, position 5.0 s sends nothing, while 5.1 s sends limit 7100.
    if (p - last > kPlaybackWindow / 2) {
      RcModuleLog().Debug(kRemoteSession, "asking for data up to {0} s", ToSeconds(p + kPlaybackWindow));
      SendPlaybackLimit(WholeMilliseconds(p + kPlaybackWindow));
      last_requested_ticks_ = p.count();
    }
    position_ = ToSeconds(p);
    PositionChanged.Raise(SessionDoubleEventArgs{ToSeconds(p)});
  }
  // Also updated while seeking, when position_ and the listeners are left alone; OnClockReset
  // reports this value once the seek completes.
  last_position_ = ToSeconds(p);
}

void RemoteSession::OnClockStateChanged(const PlaybackStateEventArgs& args) {
  const auto state = static_cast<int32_t>(args.State);
  RcModuleLog().Debug(kRemoteSession, "clock state {0}", state);
  // The state is the index into the table, so its order must follow the clock's enum. State 2
  // gives kPaused, and a state outside 0 to 3 is reported as kStopped.
  const int32_t value = state >= 0 && state < 4 ? kPlaybackStateValues[state] : codes::playback_state::kStopped;
  PlaybackStateChanged.Raise(SessionIntEventArgs{value});
}

void RemoteSession::OnClockFinished() {
  RcModuleLog().Debug(kRemoteSession, "the recording has played to its end");
  PlaybackStateChanged.Raise(SessionIntEventArgs{codes::playback_state::kFinished});
}

void RemoteSession::OnClockReset() {
  RcModuleLog().Debug(kRemoteSession, "clock reset");
  if (const auto screen = Screen()) {
    screen->Deactivate();
    screen->Flush();
  }
  // Raised before the position, so listeners that clear their display on the reset then receive
  // the position to show.
  SessionReset.Raise(NoArgs{});
  PositionChanged.Raise(SessionDoubleEventArgs{last_position_.load()});
}

}  // namespace korvi
