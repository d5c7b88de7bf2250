/*
 * Exercises the playback clock through its public calls and checks the state, timeline, marks and
 * events that result. Fixture tests feed stream times, byte counts and consumption reports, then
 * move a manual wall clock and fire a manual timer, so pacing is checked to the millisecond
 * without real delays. Where a clock call blocks, it runs on a second thread, and the timed cases
 * wait until the wall clock sees a waiter before moving time. The last two tests use a
 * default-built clock with real time and threads.
 */
#include "remotecontrol/playback/PlaybackClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <thread>

#include "foundation/core/KorviError.h"
#include "testsupport/ManualTimerFactory.h"
#include "testsupport/ManualWallClock.h"

namespace korvi {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using State = PlaybackClockState;

class PlaybackClockTest : public ::testing::Test {
 protected:
  // The handlers lock because a clock raises its events on whichever thread caused them, which in
  // some tests is a data thread and not the test's own.
  PlaybackClockTest() {
    subscriptions_.push_back(clock->StateChanged.Subscribe([this](const PlaybackStateEventArgs& e) {
      std::lock_guard lock(mutex_);
      states_.push_back(e.State);
    }));
    subscriptions_.push_back(clock->PositionChanged.Subscribe([this](const PlaybackPositionEventArgs& e) {
      std::lock_guard lock(mutex_);
      positions_.push_back(e);
    }));
    subscriptions_.push_back(clock->SeekCompleted.Subscribe([this](const NoArgs&) { ++seeksCompleted_; }));
    subscriptions_.push_back(clock->PlaybackFinished.Subscribe([this](const NoArgs&) { ++finished_; }));
  }

  // Running and playing from the start: the session resumes, the host's
  // stream starts.
  void StartPlaying() {
    // The order matters: a clock that is not running ignores the other two calls, and Resume on a
    // stopped clock leaves it stopped, so it is the stream start that brings it to Playing. The
    // events of this start-up are then cleared, and a test sees just those it causes itself.
    clock->SetRunning(true);
    clock->Resume();
    clock->OnStreamStart();
    ASSERT_EQ(clock->State(), State::Playing);
    ClearEvents();
  }

  // Bytes that arrive under a stream time.
  void Receive(uint32_t streamMs, int32_t count) {
    // The time goes first because AddReceivedBytes files its bytes under the stream time current
    // at that moment; the other way round they would join the previous mark.
    clock->SetStreamTime(streamMs);
    clock->AddReceivedBytes(count);
  }

  // Returns a copy made under the lock, so a test can compare it while another thread is still
  // raising events.
  std::vector<State> States() {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::vector<PlaybackPositionEventArgs> Positions() {
    std::lock_guard lock(mutex_);
    return positions_;
  }
  void ClearEvents() {
    std::lock_guard lock(mutex_);
    states_.clear();
    positions_.clear();
  }

  // Runs WaitForNextDue on a thread of its own, as the receiver does.
  struct Receiver {
    // Declared before the thread, so the flag exists before the thread starts and outlives it: the
    // jthread member is destroyed first, and its destructor requests a stop and joins.
    std::atomic<bool> returned{false};
    std::jthread thread;
    Receiver(PlaybackClock& clock) {
      thread = std::jthread([this, &clock](std::stop_token stop) {
        clock.WaitForNextDue(stop);
        returned.store(true);
      });
    }
  };

  std::shared_ptr<testing::ManualWallClock> wall = std::make_shared<testing::ManualWallClock>();
  std::shared_ptr<testing::ManualTimerFactory> timers = std::make_shared<testing::ManualTimerFactory>();
  // Built from the two fakes above, which must therefore be declared, and so initialized, before
  // it.
  std::shared_ptr<PlaybackClock> clock = std::make_shared<PlaybackClock>(wall, timers);
  // Atomic because a seek can complete inside SetStreamTime on a data thread while the test thread
  // reads the count.
  std::atomic<int> seeksCompleted_{0};
  std::atomic<int> finished_{0};

 private:
  std::mutex mutex_;
  std::vector<State> states_;
  std::vector<PlaybackPositionEventArgs> positions_;
  // Declared last and so destroyed first, ahead of the mutex and the vectors that the handlers
  // use.
  std::vector<Subscription> subscriptions_;
};

// Without SetRunning(true) the calls return before touching the timeline, so the values checked
// below are the initial ones, including -1 for an end that is not known.
TEST_F(PlaybackClockTest, AClockNeverSwitchedOnIsInert) {
  clock->SetStreamTime(5000);
  clock->AddReceivedBytes(100);
  clock->AdvanceStreamTime(7);
  clock->SetDuration(9000);
  clock->MarkEndOfData();
  clock->ReportConsumed(50);
  clock->Pause();
  clock->Resume();
  clock->OnStreamStart();
  clock->Stop();
  clock->WaitForNextDue();  // returns at once: nothing gates a live session

  EXPECT_EQ(clock->TotalBytes(), 0);
  EXPECT_TRUE(clock->Marks().empty());
  EXPECT_EQ(clock->StreamTime(), TimeSpan::zero());
  EXPECT_EQ(clock->Duration(), TimeSpan::zero());
  EXPECT_EQ(clock->EndIndex(), -1);
  EXPECT_EQ(clock->ConsumedIndex(), 0);
  EXPECT_EQ(clock->State(), State::Stopped);
  EXPECT_TRUE(States().empty());
  EXPECT_EQ(timers->Started(), 0);
  EXPECT_EQ(wall->WaitsBegun(), 0u);
  EXPECT_TRUE(clock->IsDisabled());
}

TEST_F(PlaybackClockTest, BytesUnderOneStreamTimeShareOneMark) {
  clock->SetRunning(true);
  Receive(1000, 10);
  clock->AddReceivedBytes(5);
  // Ten bytes and then five under 1000 ms make 15 in all, so the single mark names byte 14,
  // counted from zero. The three bytes under 2000 ms bring the total to 18 and add a second mark
  // at byte 17.
  EXPECT_EQ(clock->Marks(), (std::vector<DataMark>{{14, milliseconds(1000)}}));
  Receive(2000, 3);
  EXPECT_EQ(clock->Marks(), (std::vector<DataMark>{{14, milliseconds(1000)}, {17, milliseconds(2000)}}));
  // Nothing received at all adds no mark.
  clock->AddReceivedBytes(0);
  clock->AddReceivedBytes(-4);
  EXPECT_EQ(clock->TotalBytes(), 18);
  EXPECT_EQ(clock->Marks().size(), 2u);
}

TEST_F(PlaybackClockTest, StreamTimeAdvancesInTensOfMillisecondsWrappingAtThirtyTwoBits) {
  clock->SetRunning(true);
  clock->SetStreamTime(1000);
  clock->AdvanceStreamTime(25);
  // 25 tens of milliseconds are 250 ms, added to the 1000 ms set before.
  EXPECT_EQ(clock->StreamTime(), milliseconds(1250));
  clock->SetStreamTime(0);
  clock->AdvanceStreamTime(0x20000000u);  // times 10 is 0x140000000, kept as 0x40000000
  EXPECT_EQ(clock->StreamTime(), milliseconds(0x40000000));
  // A peer that never stops advancing cannot overflow the stream time.
  for (int i = 0; i < 300000; ++i) clock->AdvanceStreamTime(0xFFFFFFFFu / 10u);
  // Each step adds 4,294,967,290 ms, about 4.29e13 ticks. Uncapped, 300000 of them would come to
  // about 1.29e19 ticks, past the int64_t maximum of about 9.22e18. AdvanceStreamTime holds the
  // sum at kLargestComputedTicks, which is reached after some 53,700 steps, so the value stays
  // positive and above the one it started from.
  EXPECT_GT(clock->StreamTime(), milliseconds(0x40000000));
}

TEST_F(PlaybackClockTest, DurationIsTakenOnceAndZeroLeavesItUnset) {
  clock->SetRunning(true);
  // Zero is also the value that means unset, so storing it leaves room for the 4000 that follows.
  // From then on the length is not zero, and 7000 is ignored.
  clock->SetDuration(0);
  clock->SetDuration(4000);
  clock->SetDuration(7000);
  EXPECT_EQ(clock->Duration(), milliseconds(4000));
}

TEST_F(PlaybackClockTest, PauseAndResumeWhileStoppedResetTheTimelineAndStayStopped) {
  clock->SetRunning(true);
  // Both calls must pass the same checks. Each round first puts in ten bytes, one mark and an end
  // index of 9, so that the reset has something to clear.
  for (auto call : {&PlaybackClock::Pause, &PlaybackClock::Resume}) {
    Receive(500, 10);
    clock->MarkEndOfData();
    ((*clock).*call)();
    EXPECT_EQ(clock->State(), State::Stopped);
    EXPECT_EQ(clock->TotalBytes(), 0);
    EXPECT_TRUE(clock->Marks().empty());
    EXPECT_EQ(clock->EndIndex(), -1);
    EXPECT_EQ(clock->ReleasedTime(), kNoTime);
  }
  // The state was Stopped before and after both calls, so there was no change to report.
  EXPECT_TRUE(States().empty());
}

TEST_F(PlaybackClockTest, TimerTicksFirstAfterFiftyThenEveryHundredMilliseconds) {
  StartPlaying();
  EXPECT_TRUE(timers->HasLiveTimer());
  EXPECT_EQ(timers->LastFirstDue(), milliseconds(50));
  EXPECT_EQ(timers->LastPeriod(), milliseconds(100));
  clock->Pause();
  EXPECT_EQ(clock->State(), State::Paused);
  EXPECT_FALSE(timers->HasLiveTimer());
  // Pause dropped the timer, so Resume has to start another one for the position to move again.
  clock->Resume();
  EXPECT_TRUE(timers->HasLiveTimer());
  EXPECT_EQ(States(), (std::vector<State>{State::Paused, State::Playing}));
}

TEST_F(PlaybackClockTest, StopWhilePausedDoesNothing) {
  StartPlaying();
  clock->Pause();
  ClearEvents();
  // A paused clock stays resumable: Stop neither changes the state nor raises an event, and the
  // timer is already gone since the pause.
  clock->Stop();
  EXPECT_EQ(clock->State(), State::Paused);
  EXPECT_TRUE(States().empty());
  EXPECT_FALSE(timers->HasLiveTimer());
}

TEST_F(PlaybackClockTest, SeekFromStoppedEndsPausedWithoutAnEventForTheFirstPause) {
  clock->SetRunning(true);
  clock->Seek(5.0);
  EXPECT_EQ(clock->State(), State::Seeking);
  clock->OnStreamStart();  // the host restarts the stream for the target
  EXPECT_EQ(clock->Position(), seconds(5));
  // 4000 ms is short of the 5 s target, which tells SetStreamTime that the restarted stream can
  // still reach it. The seek goes on until 5000 ms arrives.
  Receive(4000, 100);
  // Reported before the target is reached, because completing a seek waits for the receiver to
  // catch up. Nothing here moves the manual clock, so such a wait on this thread would not end.
  clock->ReportConsumed(100);
  EXPECT_EQ(seeksCompleted_.load(), 0);
  clock->SetStreamTime(5000);

  EXPECT_EQ(seeksCompleted_.load(), 1);
  EXPECT_EQ(clock->State(), State::Paused);
  // A seek begun from Stopped ends in Paused, and the list shows no Paused event ahead of Seeking.
  EXPECT_EQ(States(), (std::vector<State>{State::Seeking, State::Paused}));
  EXPECT_EQ(clock->Position(), seconds(5));
  EXPECT_EQ(clock->ReleasedTime(), seconds(5));
  EXPECT_FALSE(timers->HasLiveTimer());
  ASSERT_FALSE(Positions().empty());
  EXPECT_EQ(Positions().back().Position, seconds(5));
}

TEST_F(PlaybackClockTest, SeekCompletionWaitsForTheReceiverToDrawWhatArrived) {
  StartPlaying();
  clock->Seek(2.0);
  clock->OnStreamStart();
  Receive(1000, 50);
  // Reaching the target makes SetStreamTime itself wait for the 50 bytes to be consumed, so it
  // needs a thread of its own while the test plays the receiver.
  std::jthread data([&] { clock->SetStreamTime(2000); });  // reaches the target
  // Makes sure the data thread is really inside the wait. Otherwise the zero count checked next
  // could just mean that the thread had not started yet.
  ASSERT_TRUE(wall->WaitForWaiters(1));
  EXPECT_EQ(seeksCompleted_.load(), 0);
  clock->ReportConsumed(50);
  data.join();
  EXPECT_EQ(seeksCompleted_.load(), 1);
  EXPECT_EQ(clock->State(), State::Playing);
}

TEST_F(PlaybackClockTest, SeekCompletionGivesUpWaitingAfterOneSecond) {
  StartPlaying();
  clock->Seek(2.0);
  clock->OnStreamStart();
  Receive(1000, 50);
  std::jthread data([&] { clock->SetStreamTime(2000); });
  ASSERT_TRUE(wall->WaitForWaiters(1));
  // No consumption is reported in this test, so time alone can end the wait: 999 ms leave it
  // pending, and one more millisecond completes the seek with the 50 bytes still undrawn.
  wall->Advance(milliseconds(999));
  EXPECT_EQ(seeksCompleted_.load(), 0);
  wall->Advance(milliseconds(1));
  data.join();
  EXPECT_EQ(seeksCompleted_.load(), 1);
}

TEST_F(PlaybackClockTest, SeekToTheCurrentPositionCompletesOnTheNextChunk) {
  StartPlaying();
  clock->Seek(0.0);
  // Consumption is again reported first, so that the completion inside AddReceivedBytes finds
  // nothing to wait for. No stream restart is signalled either: a seek to the current position
  // completes without one.
  clock->ReportConsumed(10);
  clock->AddReceivedBytes(10);  // stream time 0 is at the target
  EXPECT_EQ(seeksCompleted_.load(), 1);
  EXPECT_EQ(clock->State(), State::Playing);
}

TEST_F(PlaybackClockTest, ARestartBeginningAfterTheTargetEndsTheSeekAndPlaysPaced) {
  StartPlaying();
  clock->Seek(2.0);
  clock->OnStreamStart();
  // The target of 2 s lies before 3 s, so SetStreamTime takes its beyond-target branch and ends
  // the seek at once, with the position moved to where the data begins.
  clock->SetStreamTime(3000);  // the restarted stream begins past the target

  EXPECT_EQ(seeksCompleted_.load(), 1);
  EXPECT_EQ(clock->State(), State::Playing);
  EXPECT_EQ(clock->Position(), seconds(3));

  // Paced again: data half a second on waits for half a second.
  Receive(3000, 10);
  // The marks are now byte 9 at 3000 ms and byte 19 at 3500 ms. With ten bytes consumed the first
  // one is behind the receiver, and the second is due 500 ms after the position of 3 s.
  Receive(3500, 10);
  clock->ReportConsumed(10);
  // The seek's interrupt found no wait to cut short; it ends the next one.
  clock->WaitForNextDue();
  // The pending interrupt makes the predicate true on entry, and the manual clock does not count
  // that as a wait begun. The call used up the interrupt, so the next one waits the full 500 ms.
  EXPECT_EQ(wall->WaitsBegun(), 0u);
  Receiver receiver(*clock);
  ASSERT_TRUE(wall->WaitForWaiters(1));
  wall->Advance(milliseconds(499));
  EXPECT_FALSE(receiver.returned.load());
  wall->Advance(milliseconds(1));
  receiver.thread.join();
  EXPECT_EQ(clock->ReleasedTime(), milliseconds(3500));
}

TEST_F(PlaybackClockTest, DataDueWithinAHundredMillisecondsIsNotWaitedFor) {
  StartPlaying();  // time base: now, position 0
  Receive(100, 10);
  clock->WaitForNextDue();
  // A mark exactly 100 ms ahead still passes at once, because WaitForNextDue waits just for times
  // strictly above its limit.
  EXPECT_EQ(wall->WaitsBegun(), 0u);
  EXPECT_EQ(clock->ReleasedTime(), milliseconds(100));

  // The first mark is drawn; the next is 250 ms away and is waited for.
  Receive(250, 10);
  // Ten bytes read are past the first mark's last byte, 9, so that mark is dropped. Wall time has
  // not moved since the start, which leaves the whole 250 ms to wait.
  clock->ReportConsumed(10);
  Receiver receiver(*clock);
  ASSERT_TRUE(wall->WaitForWaiters(1));
  wall->Advance(milliseconds(249));
  EXPECT_FALSE(receiver.returned.load());
  wall->Advance(milliseconds(1));
  receiver.thread.join();
  EXPECT_EQ(clock->ReleasedTime(), milliseconds(250));
  EXPECT_EQ(clock->Marks().size(), 1u) << "the released mark stays until it is consumed";
}

TEST_F(PlaybackClockTest, DoubleSpeedHalvesTheWait) {
  StartPlaying();
  clock->SetSpeed(2.0);
  Receive(1000, 10);
  Receiver receiver(*clock);
  // The due time is the distance divided by the speed: 1000 ms at speed 2 is due after 500 ms, so
  // 499 ms must not release it.
  ASSERT_TRUE(wall->WaitForWaiters(1));
  wall->Advance(milliseconds(499));
  EXPECT_FALSE(receiver.returned.load());
  wall->Advance(milliseconds(1));
  receiver.thread.join();
}

TEST_F(PlaybackClockTest, WhileSeekingTheReceiverIsNeverDelayed) {
  StartPlaying();
  clock->Seek(60.0);
  Receive(5000, 10);  // 5 s ahead of the time base, yet let through at once
  // A seeking clock skips the timed wait however far ahead the mark lies; paced, this one would be
  // due in 5 s.
  clock->WaitForNextDue();
  EXPECT_EQ(wall->WaitsBegun(), 0u);
}

TEST_F(PlaybackClockTest, InterruptEndsAPendingWait) {
  StartPlaying();
  Receive(5000, 10);
  Receiver receiver(*clock);
  ASSERT_TRUE(wall->WaitForWaiters(1));
  clock->Interrupt();
  receiver.thread.join();
  // An interrupted wait returns before the released time is written, so the mark at 5 s does not
  // count as released.
  EXPECT_EQ(clock->ReleasedTime(), kNoTime);
}

TEST_F(PlaybackClockTest, AStopOrAnInterruptLetsAReceiverOutOfAPause) {
  StartPlaying();
  clock->Pause();
  {
    Receiver receiver(*clock);
    receiver.thread.request_stop();
    // Joined before the second receiver starts, so that the interrupt below can reach just that
    // one.
    receiver.thread.join();
    EXPECT_TRUE(receiver.returned.load());
  }
  Receiver receiver(*clock);
  // It makes no difference whether the receiver is already at the gate: the interrupt stays
  // pending until a wait takes it, and it does not open the gate, so the clock remains paused.
  clock->Interrupt();
  receiver.thread.join();
  EXPECT_EQ(clock->State(), State::Paused);
}

TEST_F(PlaybackClockTest, ResumeOpensTheGateForAPausedReceiver) {
  StartPlaying();
  clock->Pause();
  Receiver receiver(*clock);
  // If this runs before the receiver reaches the gate, the receiver finds it open. No bytes have
  // arrived, so there is no mark to wait for behind it.
  clock->Resume();
  receiver.thread.join();
  EXPECT_TRUE(receiver.returned.load());
}

TEST_F(PlaybackClockTest, TheTickNeverRunsAheadOfTheDataBeingDrawn) {
  StartPlaying();
  Receive(0, 10);
  Receive(500, 10);
  // Two seconds of wall time would carry the position to 2000 ms. Nothing is consumed, so the
  // receiver is still within the first mark, and the time of the mark after it, 500 ms, is the
  // cap.
  wall->Advance(seconds(2));
  ASSERT_TRUE(timers->Fire());
  EXPECT_EQ(clock->Position(), milliseconds(500));
  ASSERT_EQ(Positions().size(), 1u);
  // An ordinary tick reports zero as the released time; a tick that ends a seek also sends a
  // report with the real one.
  EXPECT_EQ(Positions()[0].ReleasedTime, TimeSpan::zero());
  EXPECT_EQ(Positions()[0].Position, milliseconds(500));
}

// Bytes of the stream before a restart, which a host may send after the
// request that restarts it (with or without the Resume that asked for it
// first), are not the receiver's new stream: counted with it, the position
// would wait for bytes the receiver never reads, and the data that the
// position asks for would never come.
TEST_F(PlaybackClockTest, AStreamStartFromStoppedForgetsTheBytesOfTheStreamBefore) {
  for (const bool resumedFirst : {false, true}) {
    SCOPED_TRACE(resumedFirst ? "resumed first" : "stream start alone");
    // Fresh objects for each round, because the second round must start from a stopped clock too.
    auto wallClock = std::make_shared<testing::ManualWallClock>();
    auto timerSource = std::make_shared<testing::ManualTimerFactory>();
    auto caseClock = std::make_shared<PlaybackClock>(wallClock, timerSource);
    caseClock->SetRunning(true);
    if (resumedFirst) caseClock->Resume();
    caseClock->SetStreamTime(0);
    caseClock->AddReceivedBytes(100);
    caseClock->OnStreamStart();
    ASSERT_EQ(caseClock->State(), State::Playing);
    EXPECT_EQ(caseClock->TotalBytes(), 0);
    caseClock->SetStreamTime(0);
    caseClock->AddReceivedBytes(100);
    // The new stream's mark ends at byte 99, so 100 bytes read leave no mark to cap the position,
    // and it follows wall time to 1500 ms. Had the 100 old bytes been kept, the mark would end at
    // byte 199 with time 0 and hold the position at zero.
    caseClock->ReportConsumed(100);
    wallClock->Advance(milliseconds(1500));
    ASSERT_TRUE(timerSource->Fire());
    EXPECT_EQ(caseClock->Position(), milliseconds(1500));
  }
}

TEST_F(PlaybackClockTest, TheTickMovesWithWallTimeTimesSpeed) {
  StartPlaying();
  clock->SetSpeed(1.5);
  wall->Advance(milliseconds(200));
  ASSERT_TRUE(timers->Fire());
  // 200 ms at speed 1.5 give 300 ms. The second tick counts just the 100 ms since the first,
  // adding 150 ms for 450 ms. With no marks there is no cap.
  EXPECT_EQ(clock->Position(), milliseconds(300));
  wall->Advance(milliseconds(100));
  ASSERT_TRUE(timers->Fire());
  EXPECT_EQ(clock->Position(), milliseconds(450));
}

TEST_F(PlaybackClockTest, PlaybackFinishesOnlyWithEndKnownAllConsumedAndPositionAtLength) {
  struct Case {
    const char* name;
    bool markEnd;
    int64_t consumed;  // bytes read of the 100 received
    TimeSpan wallTime;
    bool finishes;
  };
  // The finishing case meets all three conditions, and each other case breaks exactly one of them.
  // The second mark lies at 800 ms, beyond the length of 500 ms, so in the two cases with unread
  // bytes the position still passes the length and the byte count alone holds the end back.
  const Case cases[] = {
      {"all three", true, 100, seconds(1), true},
      {"end unknown", false, 100, seconds(1), false},
      {"data left", true, 98, seconds(1), false},
      // 99 bytes read: the last byte (index 99) is still unread.
      {"last byte unread", true, 99, seconds(1), false},
      {"position short", true, 100, milliseconds(400), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto caseTimers = std::make_shared<testing::ManualTimerFactory>();
    auto caseWall = std::make_shared<testing::ManualWallClock>();
    auto caseClock = std::make_shared<PlaybackClock>(caseWall, caseTimers);
    int finished = 0;
    auto sub = caseClock->PlaybackFinished.Subscribe([&](const NoArgs&) { ++finished; });
    caseClock->SetRunning(true);
    caseClock->Resume();
    caseClock->OnStreamStart();
    caseClock->SetDuration(500);
    caseClock->SetStreamTime(0);
    caseClock->AddReceivedBytes(50);
    caseClock->SetStreamTime(800);
    caseClock->AddReceivedBytes(50);
    if (c.markEnd) caseClock->MarkEndOfData();
    caseClock->ReportConsumed(c.consumed);
    // Skipped when bytes are unread: the mark at 800 ms would then remain, and this call would
    // wait on a clock that nobody is moving.
    if (c.consumed == 100) caseClock->WaitForNextDue();  // the receiver drops the marks it has drawn
    caseWall->Advance(c.wallTime);
    ASSERT_TRUE(caseTimers->Fire());
    EXPECT_EQ(finished, c.finishes ? 1 : 0);
    // The finishing tick calls Stop before it raises PlaybackFinished, so the state and the timer
    // are already settled here.
    EXPECT_EQ(caseClock->State(), c.finishes ? State::Stopped : State::Playing);
    EXPECT_EQ(caseTimers->HasLiveTimer(), !c.finishes);
  }
}

TEST_F(PlaybackClockTest, SpeedMustBeAFiniteFactorAboveZero) {
  // The speed divides due times and multiplies tick steps, so zero, a negative or a non-finite
  // factor gives no usable timeline. The last two values are finite and positive but too extreme
  // to be accepted.
  const double refused[] = {0.0, -0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1e-300, 1e300};
  for (double factor : refused) {
    SCOPED_TRACE(factor);
    EXPECT_THROW(clock->SetSpeed(factor), InvalidArgumentError);
    // A refused factor leaves the old speed in force.
    EXPECT_EQ(clock->Speed(), 1.0);
  }
  clock->SetSpeed(0.25);
  EXPECT_EQ(clock->Speed(), 0.25);
}

TEST_F(PlaybackClockTest, SeekRefusesTargetsThatAreNoTime) {
  // The clock is not switched on here, so the refusal does not depend on its running.
  for (double seconds : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
    SCOPED_TRACE(seconds);
    EXPECT_THROW(clock->Seek(seconds), InvalidArgumentError);
  }
  EXPECT_EQ(clock->State(), State::Stopped);
}

TEST_F(PlaybackClockTest, SwitchingOffDropsTheTimerAndKeepsTheState) {
  StartPlaying();
  clock->SetRunning(false);
  // The state outlives the switch, but the timer must not, or ticks would go on moving the
  // timeline.
  EXPECT_FALSE(timers->HasLiveTimer());
  EXPECT_EQ(clock->State(), State::Playing);
  clock->Pause();  // no effect while off
  EXPECT_EQ(clock->State(), State::Playing);
}

TEST_F(PlaybackClockTest, SubscribersMayCallBackIntoTheClock) {
  StartPlaying();
  // A position report that pauses playback, from inside the tick.
  auto pauseOnTick = clock->PositionChanged.Subscribe([&](const PlaybackPositionEventArgs&) { clock->Pause(); });
  // A state report that asks for the state again and stops, from inside Pause.
  auto stopOnPause = clock->StateChanged.Subscribe([&](const PlaybackStateEventArgs& e) {
    if (e.State == State::Paused) clock->Stop();  // does nothing while paused
  });
  wall->Advance(milliseconds(100));
  // Tick lets go of its locks before raising PositionChanged, so the handler's Pause can take
  // them, and the Stop nested in the state event runs as well. A lock held across either event
  // could deadlock here.
  ASSERT_TRUE(timers->Fire());
  EXPECT_EQ(clock->State(), State::Paused);
  EXPECT_FALSE(timers->HasLiveTimer());
}

TEST(PlaybackClockStressTest, UserDataReceiverAndTimerThreadsTogetherEndCleanly) {
  // Every thread that enters a clock, at once, on the real clock and timer;
  // at the end a stop must let the receiver out whatever it is waiting for.
  auto clock = std::make_shared<PlaybackClock>();
  clock->SetRunning(true);
  clock->Resume();
  clock->OnStreamStart();
  std::atomic<bool> done{false};
  std::jthread data([&] {
    uint32_t time = 0;
    while (!done.load()) {
      clock->SetStreamTime(time);
      clock->AddReceivedBytes(64);
      clock->AdvanceStreamTime(1);
      time += 5;
      // The time grows by 5 per round, so the stream restarts after every 200 rounds, whatever
      // state the main thread has put the clock in.
      if (time % 1000 == 0) clock->OnStreamStart();
    }
  });
  std::jthread receiver([&](std::stop_token stop) {
    int64_t position = 0;
    while (!stop.stop_requested()) {
      clock->WaitForNextDue(stop);
      // The position grows by 64 whether or not a wait released anything, so consumption may run
      // ahead of the bytes received.
      position += 64;
      clock->ReportConsumed(position);
    }
  });
  // 300 rounds give each of the six actions 50 turns. The speed alternates between 1000 and 500,
  // and the seek targets run from 3 ms to 297 ms.
  for (int i = 0; i < 300; ++i) {
    switch (i % 6) {
      case 0: clock->Pause(); break;
      case 1: clock->Resume(); break;
      case 2: clock->SetSpeed(i % 12 == 2 ? 1000.0 : 500.0); break;
      case 3: clock->Seek(0.001 * i); break;
      case 4: clock->Interrupt(); break;
      case 5: clock->Stop(); clock->Resume(); clock->OnStreamStart(); break;
    }
  }
  // Closes the gate, so that the stop requested next has to bring the receiver out of a paused
  // clock.
  clock->Pause();
  receiver.request_stop();
  receiver.join();
  done.store(true);
  // The data thread may be completing a seek that waits for a receiver already gone. That wait
  // gives up after a second, so the join still ends.
  data.join();
  clock->SetRunning(false);
  // The result is that both joins returned; a deadlock would show as a test that does not end.
  SUCCEED();
}

TEST(PlaybackClockThreadTimerTest, RealTimerTicksAndAFinishingTickStopsItsOwnTimer) {
  auto clock = std::make_shared<PlaybackClock>();
  std::mutex mutex;
  std::condition_variable changed;
  int ticks = 0;
  bool finished = false;
  // Runs on the timer's thread, hence the mutex shared with the waiting test thread.
  auto positions = clock->PositionChanged.Subscribe([&](const PlaybackPositionEventArgs&) {
    std::lock_guard lock(mutex);
    ++ticks;
    changed.notify_all();
  });
  auto end = clock->PlaybackFinished.Subscribe([&](const NoArgs&) {
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  });
  clock->SetRunning(true);
  clock->Resume();
  clock->OnStreamStart();
  {
    std::unique_lock lock(mutex);
    // Two ticks show that the timer repeats after its first due time. The ten seconds are a limit
    // for failure, not an expected delay.
    ASSERT_TRUE(changed.wait_for(lock, seconds(10), [&] { return ticks >= 2; }));
  }
  // Everything is there and drawn, and the recording is short: the next tick
  // ends playback from the timer's own thread.
  clock->SetDuration(1);
  // The bytes 0 to 9 make the end index 9, and a consumed count of 10 is past it. The two ticks
  // have already carried the position beyond the 1 ms length, so the end conditions hold from the
  // next tick on.
  clock->AddReceivedBytes(10);
  clock->MarkEndOfData();
  clock->ReportConsumed(10);
  clock->WaitForNextDue();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, seconds(10), [&] { return finished; }));
  }
  // Stop comes before PlaybackFinished inside the tick, so a test thread that has seen the event
  // can rely on the state.
  EXPECT_EQ(clock->State(), State::Stopped);
}

}  // namespace
}  // namespace korvi
