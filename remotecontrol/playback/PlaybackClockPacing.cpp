// The clock's timeline: received bytes and stream times, the receiver's
// progress and waits, and the position timer.
#include <algorithm>

#include "remotecontrol/RcModuleLog.h"
#include "remotecontrol/playback/PlaybackClock.h"

namespace korvi {

namespace {
const Logger& Log() { return RcModuleLog(); }
constexpr LogModule kModule = log_module::kPlaybackClock;

// Before the first rebase there is no time base: everything counts as due.
constexpr TimeSpan kLongAgo = TimeSpan::max() / 4;
}  // namespace

TimeSpan PlaybackClock::ElapsedSinceBase() const {
  if (!baseWallTime_) return kLongAgo;
  return wallClock_->Now() - *baseWallTime_;
}

void PlaybackClock::AddReceivedBytes(int32_t count) {
  // A count of nothing (or less) would put a mark before the bytes it names.
  if (!IsRunning() || count <= 0) return;
  bool complete = false;
  {
    std::lock_guard marks(marksMutex_);
    totalBytes_ += count;
    Log().Debug(kModule, "received {0} bytes, {1} in all, stream time {2} s", count, totalBytes_,
                ToSeconds(streamTime_));
    // One mark per stream time: bytes that arrive under the same time extend it.
    const DataMark mark{totalBytes_ - 1, streamTime_};
    if (!marks_.empty() && marks_.back().Time == streamTime_) {
      marks_.back() = mark;
    } else {
      marks_.push_back(mark);
    }
    Log().Debug(kModule, "mark: last byte {0}, time {1} s", mark.LastByte, ToSeconds(mark.Time));
    complete = State() == PlaybackClockState::Seeking && restartSeen_ && targetReachable_ &&
               streamTime_ >= seekTarget_;
  }
  if (complete) CompleteSeek(SeekEnd::ByReceivedBytes);
}

void PlaybackClock::SetStreamTime(uint32_t milliseconds) {
  if (!IsRunning()) return;
  bool beyondTarget = false;
  bool complete = false;
  {
    std::lock_guard marks(marksMutex_);
    streamTime_ = TimeFromMilliseconds(static_cast<int64_t>(milliseconds));
    Log().Debug(kModule, "stream time {0} s", ToSeconds(streamTime_));
    if (State() == PlaybackClockState::Seeking && restartSeen_) {
      if (!targetReachable_) {
        if (seekTarget_ < streamTime_) {
          // The restarted stream begins after the target. Waiting for a
          // target that never comes would leave the clock seeking, and a
          // seeking clock lets the receiver run unpaced: the seek ends here.
          Log().Debug(kModule, "restarted stream begins after the seek target");
          restartSeen_ = false;
          beyondTarget = true;
        } else {
          Log().Debug(kModule, "restarted stream can reach the seek target");
          targetReachable_ = true;
        }
      }
      complete = targetReachable_ && streamTime_ >= seekTarget_;
    }
  }
  if (beyondTarget) {
    CompleteSeek(SeekEnd::RestartBeyondTarget);
  } else if (complete) {
    CompleteSeek(SeekEnd::ByStreamTime);
  }
}

void PlaybackClock::AdvanceStreamTime(uint32_t tensOfMilliseconds) {
  if (!IsRunning()) return;
  bool complete = false;
  {
    std::lock_guard marks(marksMutex_);
    // The product wraps as an unsigned 32-bit value, as the host computes it.
    const uint32_t milliseconds = tensOfMilliseconds * 10u;
    // A peer that keeps advancing cannot carry the stream time past the
    // range of a span: it stops at the largest computed time.
    const TimeSpan step = TimeFromMilliseconds(static_cast<int64_t>(milliseconds));
    streamTime_ = std::min(streamTime_ + step, TimeSpan(kLargestComputedTicks));
    Log().Debug(kModule, "stream time advances to {0} s", ToSeconds(streamTime_));
    complete = State() == PlaybackClockState::Seeking && restartSeen_ && targetReachable_ &&
               streamTime_ >= seekTarget_;
  }
  if (complete) CompleteSeek(SeekEnd::ByStreamTimeAdvance);
}

void PlaybackClock::SetDuration(uint32_t milliseconds) {
  if (!IsRunning()) return;
  std::lock_guard marks(marksMutex_);
  if (duration_ == TimeSpan::zero()) duration_ = TimeFromMilliseconds(static_cast<int64_t>(milliseconds));
  Log().Debug(kModule, "recording length {0} s", ToSeconds(duration_));
}

void PlaybackClock::MarkEndOfData() {
  if (!IsRunning()) return;
  std::lock_guard marks(marksMutex_);
  endIndex_ = totalBytes_ - 1;
  Log().Debug(kModule, "end of data at byte {0}", endIndex_);
}

void PlaybackClock::ReportConsumed(int64_t streamPosition) {
  if (!IsRunning()) return;
  consumedIndex_.store(streamPosition - BaseOffset());
  std::lock_guard lock(signalMutex_);
  signalWake_.notify_all();
}

bool PlaybackClock::WaitUntilConsumed(int64_t index, TimeSpan timeout) {
  Log().Debug(kModule, "waiting for the receiver to consume up to byte {0}", index);
  if (index == 0 || ConsumedIndex() >= index) {
    Log().Debug(kModule, "already consumed");
    return true;
  }
  std::unique_lock lock(signalMutex_);
  const bool consumed =
      wallClock_->WaitFor(lock, signalWake_, timeout, {}, [this, index] { return ConsumedIndex() >= index; });
  Log().Debug(kModule, consumed ? "consumed up to byte {0}" : "gave up waiting for byte {0}", index);
  return consumed;
}

void PlaybackClock::WaitForNextDue(std::stop_token stop) {
  if (!IsRunning()) return;
  {
    // Closed while paused. An Interrupt or a stop also ends this wait: the
    // receiver must be able to leave when its channel closes during a pause.
    std::unique_lock lock(signalMutex_);
    signalWake_.wait(lock, stop, [this] { return gateOpen_ || interruptPending_; });
    if (!gateOpen_) {
      interruptPending_ = false;
      Log().Debug(kModule, "gate wait ended by an interrupt or a stop");
      return;
    }
  }
  if (stop.stop_requested()) return;
  Log().Debug(kModule, "gate passed");

  std::optional<DataMark> candidate;
  TimeSpan remaining{};
  {
    std::lock_guard marks(marksMutex_);
    const TimeSpan elapsed = ElapsedSinceBase();
    const int64_t consumed = ConsumedIndex();
    while (!marks_.empty()) {
      const DataMark& first = marks_.front();
      Log().Debug(kModule, "next mark: last byte {0} at {1} s; position {2} s, consumed {3}, end {4}",
                  first.LastByte, ToSeconds(first.Time), ToSeconds(position_), consumed, endIndex_);
      // The consumed index counts the bytes read, so a mark is behind the
      // receiver only once its last byte has been read too; otherwise a
      // chunk's final one-byte message would wait for the next chunk's time.
      if (consumed > first.LastByte) {
        marks_.erase(marks_.begin());
        continue;
      }
      candidate = first;
      const TimeSpan dueOffset =
          TimeFromMilliseconds((TotalMilliseconds(first.Time) - TotalMilliseconds(basePosition_)) / speed_);
      remaining = dueOffset - elapsed;
      break;
    }
  }
  if (!candidate) return;

  const bool seeking = State() == PlaybackClockState::Seeking;
  // While seeking the stream is fast-forwarded to the target; short waits are
  // skipped so that the receiver is throttled only at a coarse grain.
  if (!seeking && remaining > kLongestSkippedWait) {
    const auto wholeMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(remaining);
    Log().Debug(kModule, "waiting {0} ms for the next data", wholeMilliseconds.count());
    std::unique_lock lock(signalMutex_);
    const bool interrupted =
        wallClock_->WaitFor(lock, signalWake_, wholeMilliseconds, stop, [this] { return interruptPending_; });
    if (interrupted) interruptPending_ = false;
    if (interrupted || stop.stop_requested()) {
      Log().Debug(kModule, "wait interrupted");
      return;
    }
  }
  if (!seeking) {
    std::lock_guard marks(marksMutex_);
    releasedTime_ = candidate->Time;
  }
  Log().Debug(kModule, "released up to {0} s", ToSeconds(candidate->Time));
}

void PlaybackClock::Tick(uint64_t generation) {
  // A tick that finds the previous one still at work is skipped, not queued.
  if (ticking_.exchange(true)) return;
  struct TickEnd {
    std::atomic<bool>& ticking;
    ~TickEnd() { ticking.store(false); }
  } tickEnd{ticking_};

  bool finish = false;
  try {
    TimeSpan position;
    bool atEnd = false;
    std::optional<PlaybackPositionEventArgs> seekEnd;
    {
      // The timer lock is held only while the tick reads and moves the
      // timeline, never while it raises events: a subscriber may pause or
      // stop the clock, which takes the state lock and then the timer lock.
      std::lock_guard timerLock(timerMutex_);
      // A tick of a timer stopped or replaced meanwhile changes nothing.
      if (generation != timerGeneration_) return;
      std::lock_guard marks(marksMutex_);
      const TimeSpan reference = ElapsedSinceBase() + basePosition_;
      const double deltaMs = (TotalMilliseconds(reference) - TotalMilliseconds(lastTickReference_)) * speed_;
      const TimeSpan advanced = position_ + TimeFromMilliseconds(deltaMs);
      const int64_t consumed = ConsumedIndex();
      const auto next = std::find_if(marks_.begin(), marks_.end(),
                                     [consumed](const DataMark& m) { return m.LastByte >= consumed; });
      if (next != marks_.end()) {
        // The position never runs ahead of the data the receiver is drawing.
        const TimeSpan cap = std::next(next) != marks_.end() ? std::next(next)->Time : next->Time;
        position_ = std::max(position_, std::min(cap, advanced));
        Log().Debug(kModule, "position {0} s at speed {1}", ToSeconds(position_), speed_);
      } else {
        position_ = advanced;
        Log().Debug(kModule, "position {0} s (reference {1} s) at speed {2}", ToSeconds(position_),
                    ToSeconds(reference), speed_);
      }
      lastTickReference_ = reference;
      position = position_;
      // The consumed index counts bytes read and the end index names the last
      // byte, so everything is drawn once the count has passed that index.
      atEnd = endIndex_ >= 1 && ConsumedIndex() > endIndex_ && position_ >= duration_;
      if (atEnd && State() == PlaybackClockState::Seeking) {
        position_ = seekTarget_;
        seekEnd = PlaybackPositionEventArgs{releasedTime_, position_};
      }
    }
    PositionChanged.RaiseWith([position] { return PlaybackPositionEventArgs{TimeSpan::zero(), position}; });

    if (atEnd) {
      Log().Debug(kModule, "end of the recording played");
      if (seekEnd) {
        PositionChanged.Raise(*seekEnd);
        Log().Debug(kModule, "seek ends at the end of the data");
        SeekCompleted.Raise({});
      }
      finish = true;
    }
  } catch (const std::exception& error) {
    Log().Error("playback clock tick failed: {0}", error.what());
    finish = false;
  }
  if (!finish) return;
  try {
    Stop();
    PlaybackFinished.Raise({});
  } catch (const std::exception& error) {
    Log().Error("playback clock end failed: {0}", error.what());
  }
}

TimeSpan PlaybackClock::Position() const {
  std::lock_guard marks(marksMutex_);
  return position_;
}
TimeSpan PlaybackClock::StreamTime() const {
  std::lock_guard marks(marksMutex_);
  return streamTime_;
}
TimeSpan PlaybackClock::ReleasedTime() const {
  std::lock_guard marks(marksMutex_);
  return releasedTime_;
}
TimeSpan PlaybackClock::Duration() const {
  std::lock_guard marks(marksMutex_);
  return duration_;
}
int64_t PlaybackClock::TotalBytes() const {
  std::lock_guard marks(marksMutex_);
  return totalBytes_;
}
int64_t PlaybackClock::EndIndex() const {
  std::lock_guard marks(marksMutex_);
  return endIndex_;
}
std::vector<DataMark> PlaybackClock::Marks() const {
  std::lock_guard marks(marksMutex_);
  return marks_;
}

}  // namespace korvi
