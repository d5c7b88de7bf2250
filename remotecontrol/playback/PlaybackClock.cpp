// The clock's states and seeking.
//
// | operation (needs running) | stopped              | playing           | paused                   | seeking            |
// |---------------------------|----------------------|-------------------|--------------------------|--------------------|
// | Resume                    | timeline reset       | -                 | timer, playing, gate open| -                  |
// | Pause                     | timeline reset       | timer off, paused, gate closed | -           | -                  |
// | Stop                      | -                    | stopped, timer off| -                        | stopped, timer off |
// | OnStreamStart             | byte bookkeeping cleared, timer, playing | byte bookkeeping cleared | byte bookkeeping cleared | restart watch |
// | Seek (running or not)     | reset, paused, then as from paused | seeking | gate open, seeking | new target |
//
// The timer runs while playing and seeking; the gate is closed only while
// paused (and stays open during a seek that started from pause).
#include "remotecontrol/playback/PlaybackClock.h"

#include <cmath>

#include "foundation/core/KorviError.h"
#include "remotecontrol/RcModuleLog.h"

namespace korvi {

namespace {
const Logger& Log() { return RcModuleLog(); }
constexpr LogModule kModule = log_module::kPlaybackClock;
}  // namespace

PlaybackClock::PlaybackClock()
    : PlaybackClock(std::make_shared<SteadyWallClock>(), std::make_shared<ThreadTimerFactory>()) {}

PlaybackClock::PlaybackClock(std::shared_ptr<IWallClock> wallClock, std::shared_ptr<ITimerFactory> timers)
    : wallClock_(std::move(wallClock)), timers_(std::move(timers)) {
  if (!wallClock_ || !timers_) throw InvalidArgumentError("a playback clock needs a wall clock and a timer source");
}

PlaybackClock::~PlaybackClock() {
  std::lock_guard timerLock(timerMutex_);
  ++timerGeneration_;
  timer_.reset();
}

void PlaybackClock::SetRunning(bool running) {
  running_.store(running);
  std::lock_guard timerLock(timerMutex_);
  if (running && !timer_) {
    std::lock_guard marks(marksMutex_);
    position_ = TimeSpan::zero();
  } else if (!running && timer_) {
    ++timerGeneration_;
    timer_.reset();
  }
}

void PlaybackClock::SetState(PlaybackClockState state, bool force) {
  Log().Debug(kModule, "playback state {0}", static_cast<int32_t>(state));
  const PlaybackClockState previous = state_.exchange(state);
  if (force || previous != state) StateChanged.RaiseWith([state] { return PlaybackStateEventArgs{state}; });
}

double PlaybackClock::Speed() const {
  std::lock_guard marks(marksMutex_);
  return speed_;
}

void PlaybackClock::SetSpeed(double factor) {
  // Written so that not-a-number fails the test too.
  if (!(factor >= kSlowestSpeed && factor <= kFastestSpeed))
    throw InvalidArgumentError("a playback speed must be a factor from 0.001 to 1000");
  TimeSpan baseWallTime;
  TimeSpan basePosition;
  {
    std::lock_guard marks(marksMutex_);
    if (factor != speed_) {
      baseWallTime_ = wallClock_->Now();
      basePosition_ = position_;
      lastTickReference_ = position_;
      speed_ = factor;
    }
    baseWallTime = baseWallTime_.value_or(TimeSpan::zero());
    basePosition = basePosition_;
  }
  Log().Debug(kModule, "speed {0}, base wall time {1} s, base position {2} s", factor, ToSeconds(baseWallTime),
              ToSeconds(basePosition));
}

void PlaybackClock::Rebase() {
  std::lock_guard marks(marksMutex_);
  baseWallTime_ = wallClock_->Now();
  basePosition_ = position_;
  lastTickReference_ = position_;
}

void PlaybackClock::ResetTimeline() {
  std::lock_guard marks(marksMutex_);
  marks_.clear();
  position_ = TimeSpan::zero();
  totalBytes_ = 0;
  consumedIndex_.store(0);
  streamTime_ = TimeSpan::zero();
  releasedTime_ = kNoTime;
  endIndex_ = -1;
}

void PlaybackClock::ClearByteBookkeeping() {
  std::lock_guard marks(marksMutex_);
  marks_.clear();
  totalBytes_ = 0;
  consumedIndex_.store(0);
  releasedTime_ = kNoTime;
  endIndex_ = -1;
}

void PlaybackClock::StartTimer() {
  Rebase();
  {
    std::lock_guard marks(marksMutex_);
    Log().Debug(kModule, "timer starts: base wall time {0} s, base position {1} s", ToSeconds(*baseWallTime_),
                ToSeconds(basePosition_));
  }
  std::weak_ptr<PlaybackClock> weak = weak_from_this();
  if (weak.expired()) throw InvalidOperationError("a playback clock must be owned by a shared_ptr to run its timer");
  std::lock_guard timerLock(timerMutex_);
  timer_.reset();
  const uint64_t generation = ++timerGeneration_;
  timer_ = timers_->Start(kFirstTick, kTickPeriod, [weak, generation] {
    if (auto self = weak.lock()) self->Tick(generation);
  });
}

void PlaybackClock::StopTimer() {
  std::lock_guard timerLock(timerMutex_);
  ++timerGeneration_;
  timer_.reset();
}

void PlaybackClock::OpenGate() {
  std::lock_guard lock(signalMutex_);
  gateOpen_ = true;
  signalWake_.notify_all();
}

void PlaybackClock::CloseGate() {
  std::lock_guard lock(signalMutex_);
  gateOpen_ = false;
}

void PlaybackClock::Interrupt() {
  Log().Debug(kModule, "interrupt");
  std::lock_guard lock(signalMutex_);
  interruptPending_ = true;
  signalWake_.notify_all();
}

void PlaybackClock::Pause() {
  if (!IsRunning()) return;
  std::lock_guard stateLock(stateMutex_);
  switch (State()) {
    case PlaybackClockState::Stopped:
      ResetTimeline();
      break;
    case PlaybackClockState::Playing:
      StopTimer();
      SetState(PlaybackClockState::Paused, false);
      CloseGate();
      break;
    default:
      break;
  }
}

void PlaybackClock::Resume() {
  if (!IsRunning()) return;
  std::lock_guard stateLock(stateMutex_);
  switch (State()) {
    case PlaybackClockState::Stopped:
      // Playing from the start takes a stream start, which the session asks
      // the host for; OnStreamStart then starts the timer.
      ResetTimeline();
      break;
    case PlaybackClockState::Paused:
      StartTimer();
      SetState(PlaybackClockState::Playing, false);
      OpenGate();
      break;
    default:
      break;
  }
}

void PlaybackClock::Stop() {
  if (!IsRunning()) return;
  std::lock_guard stateLock(stateMutex_);
  const PlaybackClockState state = State();
  if (state == PlaybackClockState::Playing || state == PlaybackClockState::Seeking) {
    SetState(PlaybackClockState::Stopped, false);
    StopTimer();
  }
}

void PlaybackClock::OnStreamStart() {
  if (!IsRunning()) return;
  Log().Debug(kModule, "stream starts");
  std::lock_guard stateLock(stateMutex_);
  switch (State()) {
    case PlaybackClockState::Seeking: {
      StopTimer();
      {
        std::lock_guard marks(marksMutex_);
        marks_.clear();
        position_ = seekTarget_;
        totalBytes_ = 0;
        consumedIndex_.store(0);
        streamTime_ = TimeSpan::zero();
        releasedTime_ = kNoTime;
        endIndex_ = -1;
        restartSeen_ = true;
        targetReachable_ = false;
      }
      StartTimer();
      break;
    }
    case PlaybackClockState::Playing:
    case PlaybackClockState::Paused:
      // The position and the stream time go on from where they were.
      ClearByteBookkeeping();
      break;
    case PlaybackClockState::Stopped:
      // The host may still send bytes of the stream before, after the request
      // that restarts it (and after the Resume that reset the timeline). They
      // are not in the receiver's new stream: left in the marks, the tick
      // would hold the position for bytes the receiver never reads, so the
      // position would never ask the host for more and playback would stall.
      ClearByteBookkeeping();
      StartTimer();
      SetState(PlaybackClockState::Playing, false);
      break;
  }
}

void PlaybackClock::Seek(double seconds) {
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeekSeconds)
    throw InvalidArgumentError("a seek target must be a finite number of seconds within the recording's range");
  const TimeSpan target = TimeFromMilliseconds(seconds * 1000.0);
  std::lock_guard stateLock(stateMutex_);
  Log().Debug(kModule, "seek to {0} s", seconds);
  if (State() == PlaybackClockState::Stopped) {
    ResetTimeline();
    // Set directly: the paused state is only a step on the way to seeking.
    state_.store(PlaybackClockState::Paused);
  }
  const PlaybackClockState state = State();
  {
    std::lock_guard marks(marksMutex_);
    seekTarget_ = target;
    if (state != PlaybackClockState::Seeking) stateBeforeSeek_ = state;
    // Already at the target: no restart is needed before the seek can end.
    restartSeen_ = targetReachable_ = (position_ == seekTarget_);
  }
  // The receiver must consume the stream up to the target, even from pause.
  if (state == PlaybackClockState::Paused) OpenGate();
  SetState(PlaybackClockState::Seeking, false);
  Interrupt();
  StartTimer();
}

void PlaybackClock::CompleteSeek(SeekEnd how) {
  TimeSpan target;
  int64_t total = 0;
  {
    std::lock_guard marks(marksMutex_);
    target = seekTarget_;
    // A restart that began after the target lands where the stream begins:
    // that is the nearest point to the target there is.
    position_ = how == SeekEnd::RestartBeyondTarget ? streamTime_ : seekTarget_;
    if (how == SeekEnd::ByStreamTimeAdvance || how == SeekEnd::RestartBeyondTarget) releasedTime_ = streamTime_;
    total = totalBytes_;
  }
  Log().Debug(kModule, "seek reaches {0} s", ToSeconds(target));
  WaitUntilConsumed(total, kSeekDrainTimeout);
  PositionChanged.RaiseWith([this] {
    std::lock_guard marks(marksMutex_);
    return PlaybackPositionEventArgs{releasedTime_, position_};
  });
  PlaybackClockState before;
  {
    std::lock_guard marks(marksMutex_);
    if (how == SeekEnd::ByStreamTime) releasedTime_ = streamTime_;
    before = stateBeforeSeek_;
  }
  {
    // A Stop that came while the receiver drained has the last word: the
    // state, the gate and the timer stay as it left them.
    std::lock_guard stateLock(stateMutex_);
    if (State() == PlaybackClockState::Seeking) {
      if (before == PlaybackClockState::Paused) {
        CloseGate();
        StopTimer();
      }
      // Due times are measured from the time base, so it must match the
      // position the seek has landed on.
      Rebase();
      SetState(before, false);
    }
  }
  SeekCompleted.Raise({});
}

}  // namespace korvi
