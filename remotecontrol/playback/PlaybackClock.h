// Paces the replay of a recorded session. The clock does not parse the host
// stream: it keeps a timeline linking byte positions of the received stream to
// the stream times the session reports, runs a playback position that moves
// with wall-clock time times a speed factor, holds the host receiver back until
// the data it is about to read is due, and implements pause, resume, stop,
// speed changes and seeking.
//
// The clock is inert until SetRunning(true) (recordings only); while it is
// off every pacing operation returns at once, so a live session's receive
// path runs unthrottled.
//
// Threads and locks:
// - the user's playback requests (Pause, Resume, Stop, Seek, SetSpeed) come
//   from the session's caller; the stream data and timing notifications, and
//   the seek completion with its wait of up to 1 s, from the session's
//   data-delivery thread; WaitForNextDue and ReportConsumed from the host
//   receiver; the tick from the timer's thread.
// - stateMutex_ guards the user operations and OnStreamStart; marksMutex_
//   guards the timeline, the time base, the byte counters and the seek fields;
//   timerMutex_ guards the timer and its generation, and is held while a tick
//   moves the timeline, never while the tick raises its events; signalMutex_
//   guards the gate and the interrupt and is never held while another lock is
//   taken. Orders: state before marks, state before timer, timer before marks.
// - The state lock is re-entrant, so a subscriber may call back into the
//   clock from StateChanged, which is raised under it. The tick raises its
//   events with no lock held, so its subscribers may call anything.
// - A tick of a timer that was stopped or replaced changes nothing: once
//   Pause or Stop returns, the position stays where it is.
// - Events are raised on the thread that causes them.
//
// The clock must be owned by a std::shared_ptr: its timer holds it weakly.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "foundation/core/Event.h"
#include "remotecontrol/playback/PeriodicTimer.h"
#include "remotecontrol/playback/PlaybackTime.h"
#include "remotecontrol/playback/WallClock.h"

namespace korvi {

enum class PlaybackClockState : int32_t { Stopped = 0, Playing = 1, Paused = 2, Seeking = 3 };

// The received bytes up to index LastByte (counted like TotalBytes() - 1)
// arrived while the stream time was Time.
struct DataMark {
  int64_t LastByte = 0;
  TimeSpan Time{};
  bool operator==(const DataMark&) const = default;
};

// The periodic updates carry zero as ReleasedTime.
struct PlaybackPositionEventArgs {
  TimeSpan ReleasedTime{};
  TimeSpan Position{};
};

struct PlaybackStateEventArgs {
  PlaybackClockState State = PlaybackClockState::Stopped;
};

class PlaybackClock : public std::enable_shared_from_this<PlaybackClock> {
 public:
  // The position timer's first tick and its period.
  static constexpr TimeSpan kFirstTick = std::chrono::milliseconds(50);
  static constexpr TimeSpan kTickPeriod = std::chrono::milliseconds(100);
  // Data due within this long is let through at once: the receiver is paced
  // only at a coarse grain.
  static constexpr TimeSpan kLongestSkippedWait = std::chrono::milliseconds(100);
  // Speed factors outside this range are refused: beyond them due times and
  // positions leave any sensible scale (and, far enough, the range of a span).
  static constexpr double kSlowestSpeed = 0.001;
  static constexpr double kFastestSpeed = 1000.0;
  // How long a completing seek waits for the receiver to draw what has arrived.
  static constexpr TimeSpan kSeekDrainTimeout = std::chrono::seconds(1);

  // On the monotonic system clock with thread timers.
  PlaybackClock();
  PlaybackClock(std::shared_ptr<IWallClock> wallClock, std::shared_ptr<ITimerFactory> timers);
  ~PlaybackClock();

  PlaybackClock(const PlaybackClock&) = delete;
  PlaybackClock& operator=(const PlaybackClock&) = delete;

  Event<PlaybackPositionEventArgs> PositionChanged;
  Event<PlaybackStateEventArgs> StateChanged;
  Event<NoArgs> SeekCompleted;
  Event<NoArgs> PlaybackFinished;

  bool IsRunning() const { return running_.load(); }
  bool IsDisabled() const { return !IsRunning(); }
  // Switches pacing on or off; the state stays as it is.
  void SetRunning(bool running);

  PlaybackClockState State() const { return state_.load(); }
  // Sets the state; raises StateChanged when it changes or when forced.
  void SetState(PlaybackClockState state, bool force);

  double Speed() const;
  // A factor within [kSlowestSpeed, kFastestSpeed], or InvalidArgumentError
  // (zero, negative, not-a-number and infinite factors among them: due times
  // are divided by it). A new factor rebases the position.
  void SetSpeed(double factor);

  // The host-stream position at which the timeline starts.
  int64_t BaseOffset() const { return baseOffset_.load(); }
  void SetBaseOffset(int64_t offset) { baseOffset_.store(offset); }

  // These four do nothing while the clock is not running; see the state table
  // in the .cpp.
  void Pause();
  void Resume();
  void Stop();
  void OnStreamStart();
  // Starts (or retargets) a seek, running or not. `seconds` must be finite
  // and within +/- kMaxSeekSeconds (InvalidArgumentError).
  void Seek(double seconds);
  // Cuts short the receiver's pending wait in WaitForNextDue (or the next one).
  void Interrupt();

  // Stream data and timing from the session; nothing while not running.
  void AddReceivedBytes(int32_t count);
  void SetStreamTime(uint32_t milliseconds);
  void AdvanceStreamTime(uint32_t tensOfMilliseconds);
  // Taken once: the first non-zero length sticks.
  void SetDuration(uint32_t milliseconds);
  void MarkEndOfData();

  // From the receiver's progress reports: the stream position it has read.
  void ReportConsumed(int64_t streamPosition);
  // Blocks until the receiver has consumed up to `index` or `timeout` has
  // passed; true when it has.
  bool WaitUntilConsumed(int64_t index, TimeSpan timeout);
  // Called by the receiver before each message: blocks while paused and until
  // the next data is due. An Interrupt, or `stop`, ends any of its waits.
  void WaitForNextDue(std::stop_token stop = {});

  void StartTimer();
  void StopTimer();

  // Views of the timeline, for the session's requests and for tests.
  TimeSpan Position() const;
  TimeSpan StreamTime() const;
  TimeSpan ReleasedTime() const;
  TimeSpan Duration() const;
  int64_t TotalBytes() const;
  int64_t ConsumedIndex() const { return consumedIndex_.load(); }
  int64_t EndIndex() const;
  std::vector<DataMark> Marks() const;

 private:
  // How a seek came to its end; they differ in what ReleasedTime becomes.
  enum class SeekEnd {
    ByReceivedBytes,        // the stream time was already at the target when bytes came
    ByStreamTime,           // a stream-time notification reached the target
    ByStreamTimeAdvance,    // an advance reached the target
    RestartBeyondTarget,    // the restarted stream began after the target
  };

  void Rebase();
  void ResetTimeline();
  // Forgets the received bytes, their marks and the receiver's progress; the
  // position and the stream time stay.
  void ClearByteBookkeeping();
  void CompleteSeek(SeekEnd how);
  // `generation` names the timer that ticks.
  void Tick(uint64_t generation);
  void OpenGate();
  void CloseGate();
  // Now minus BaseWallTime, with marksMutex_ held; "long ago" before the first rebase.
  TimeSpan ElapsedSinceBase() const;

  const std::shared_ptr<IWallClock> wallClock_;
  const std::shared_ptr<ITimerFactory> timers_;

  std::atomic<bool> running_{false};
  std::atomic<PlaybackClockState> state_{PlaybackClockState::Stopped};
  std::atomic<int64_t> baseOffset_{0};
  // Written by ReportConsumed, reset with the timeline; read everywhere.
  std::atomic<int64_t> consumedIndex_{0};

  std::recursive_mutex stateMutex_;

  mutable std::mutex marksMutex_;
  // Guarded by marksMutex_.
  std::vector<DataMark> marks_;
  int64_t totalBytes_ = 0;
  int64_t endIndex_ = -1;
  TimeSpan streamTime_{};
  TimeSpan releasedTime_ = kNoTime;
  TimeSpan position_{};
  std::optional<TimeSpan> baseWallTime_;
  TimeSpan basePosition_{};
  TimeSpan lastTickReference_{};
  TimeSpan duration_{};
  TimeSpan seekTarget_{};
  PlaybackClockState stateBeforeSeek_ = PlaybackClockState::Stopped;
  bool restartSeen_ = false;
  bool targetReachable_ = false;
  double speed_ = 1.0;

  std::recursive_mutex timerMutex_;
  std::unique_ptr<IPeriodicTimer> timer_;  // guarded by timerMutex_
  uint64_t timerGeneration_ = 0;           // guarded by timerMutex_; moves on at every start and stop
  std::atomic<bool> ticking_{false};

  std::mutex signalMutex_;
  std::condition_variable_any signalWake_;
  // Guarded by signalMutex_.
  bool gateOpen_ = true;
  bool interruptPending_ = false;
};

}  // namespace korvi
