#include "remotecontrol/receiver/HostReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "remotecontrol/receiver/ReceiverErrors.h"
#include "testsupport/CaptureStream.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/HostScreenStream.h"
#include "testsupport/ManualTimerFactory.h"
#include "testsupport/ManualWallClock.h"
#include "testsupport/RecordingScreen.h"

namespace korvi {
namespace {

using Names = std::vector<std::string>;

struct NullProgress final : IStreamProgress {
  void ReportPosition(int64_t) override {}
};

// Messages that arrive later in a recording (after an 80-column header).
HostScreenStream LaterRows() {
  return HostScreenStream().RowUpdate(0, std::vector<uint8_t>(160, 'r')).TextPush();
}

// One receiver with its input controller (attached to a capture of the input
// stream), a playback clock on a manual wall clock, a host stream and a screen.
struct Rig {
  Rig() { input->AttachStream(inputBytes); }

  // Writes a host message and returns its size; with a running clock the
  // bytes are counted under the current stream time.
  std::size_t Send(const HostScreenStream& host) {
    source->Write(host.Bytes());
    clock->AddReceivedBytes(static_cast<int32_t>(host.Bytes().size()));
    return host.Bytes().size();
  }
  // Playing a recording: the clock switched on and its stream started.
  void PlayRecording() {
    clock->SetRunning(true);
    clock->OnStreamStart();
    ASSERT_EQ(clock->State(), PlaybackClockState::Playing);
  }
  // What one key press leaves in the input stream.
  std::size_t BytesOfOneKey() {
    inputBytes->ClearWritten();
    input->KeyDown(0x41, 0, 0x1E);
    return inputBytes->Written().size();
  }
  template <class Error>
  bool FailedWith(std::size_t index = 0) const {
    const auto raised = failures.Raised();
    if (raised.size() <= index) return false;
    try {
      std::rethrow_exception(raised[index].Error);
    } catch (const Error&) {
      return true;
    } catch (...) {
      return false;
    }
  }

  std::shared_ptr<testing::ManualWallClock> wall = std::make_shared<testing::ManualWallClock>();
  std::shared_ptr<testing::ManualTimerFactory> timers = std::make_shared<testing::ManualTimerFactory>();
  std::shared_ptr<PlaybackClock> clock = std::make_shared<PlaybackClock>(wall, timers);
  std::shared_ptr<InputController> input = std::make_shared<InputController>();
  std::shared_ptr<CaptureStream> inputBytes = std::make_shared<CaptureStream>();
  std::shared_ptr<ProgressStream> source = std::make_shared<ProgressStream>(1 << 16);
  std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
  HostReceiver receiver{input, clock};
  EventRecorder<ReceiveErrorEventArgs> failures{receiver.ReceiveFailed};
};

TEST(HostReceiverTest, TextStatusForGraphicsHandsTheNextMessageToTheGraphicsReader) {
  Rig rig;
  // The desktop-size message would be a format fault for the text reader.
  rig.Send(HostScreenStream().TextHeader(3, 80, 25).Status(3).DesktopSize(640, 480, 32).GraphicsFlush());
  rig.source->MarkClosed();
  rig.receiver.Start(rig.source, rig.screen);

  ASSERT_TRUE(rig.failures.WaitFor(1));
  rig.receiver.Stop();
  EXPECT_TRUE(rig.FailedWith<EndOfDataError>()) << "a live stream's end is reported as it is";
  const Names names = rig.screen->CallNames();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "SetupTextMode");
  const auto resize = std::find(names.begin(), names.end(), "Resize");
  ASSERT_NE(resize, names.end());
  ASSERT_GE(names.end() - resize, 2);
  EXPECT_EQ(Names(resize, resize + 2), (Names{"Resize", "Flush"}));
  EXPECT_EQ(rig.screen->CallsOf<screen_call::Resize>().size(), 1u);
  EXPECT_EQ(rig.BytesOfOneKey(), 11u) << "graphics mode keeps input flowing";
}

TEST(HostReceiverTest, StatusOneSwitchesToTheUnsupportedModeWhichEndsTheRunAtTheNextMessage) {
  Rig rig;
  const HostScreenStream next = HostScreenStream().TextPush();
  rig.Send(HostScreenStream().TextHeader(3, 80, 25).Status(1));
  rig.Send(next);
  rig.receiver.Start(rig.source, rig.screen);

  ASSERT_TRUE(rig.failures.WaitFor(1));
  rig.receiver.Stop();
  EXPECT_TRUE(rig.FailedWith<UnsupportedStreamModeError>());
  EXPECT_EQ(rig.failures.Count(), 1u);
  EXPECT_EQ(rig.source->Length(), static_cast<int64_t>(next.Bytes().size())) << "the next message is not read";
  EXPECT_EQ(rig.BytesOfOneKey(), 0u) << "the host takes no input in mode 2";
}

TEST(HostReceiverTest, CancelDrainsWhatHasArrivedWithoutPacingAndReportsNothing) {
  Rig rig;
  rig.PlayRecording();
  rig.clock->Pause();  // the gate is closed: a pacing wait would never end
  HostScreenStream host;
  host.TextHeader(3, 10, 2);
  for (uint8_t row = 0; row < 5; ++row) host.RowUpdate(row % 2, std::vector<uint8_t>(20, 'a' + row)).TextPush();
  host.TextPush();
  ASSERT_GE(host.Bytes().size(), 100u);
  rig.Send(host);

  rig.receiver.Cancel();  // idle: nothing to cancel yet
  rig.receiver.Start(rig.source, rig.screen);
  rig.receiver.Cancel();
  rig.receiver.Stop();

  EXPECT_EQ(rig.source->Length(), 0);
  EXPECT_EQ(rig.screen->CallsOf<screen_call::DrawTextCells>().size(), 6u);
  EXPECT_EQ(rig.failures.Count(), 0u);
  EXPECT_FALSE(rig.receiver.IsReceiving());
}

TEST(HostReceiverTest, AStopEndsAReadThatWaitsForTheRestOfAMessage) {
  Rig rig;
  const HostScreenStream whole = HostScreenStream().TextHeader(3, 80, 25);
  rig.source->Write(std::span(whole.Bytes()).first(3));
  rig.receiver.Start(rig.source, rig.screen);
  rig.receiver.Stop();

  EXPECT_EQ(rig.failures.Count(), 0u);
  EXPECT_FALSE(rig.receiver.IsReceiving());
  EXPECT_TRUE(rig.screen->Calls().empty());
}

TEST(HostReceiverTest, AStartAfterAFinishedRunBeginsInTextModeWithAFreshStream) {
  Rig rig;
  rig.Send(HostScreenStream().TextHeader(3, 80, 25).Status(3).DesktopSize(64, 48, 32));
  rig.source->MarkClosed();
  rig.receiver.Start(rig.source, rig.screen);
  ASSERT_TRUE(rig.failures.WaitFor(1));
  ASSERT_TRUE(rig.FailedWith<EndOfDataError>());

  // Text bytes that the graphics reader of the first run would refuse.
  auto second = std::make_shared<ProgressStream>(1 << 16);
  auto secondScreen = std::make_shared<RecordingScreen>();
  second->Write(HostScreenStream().TextHeader(3, 40, 10).RowUpdate(0, std::vector<uint8_t>(80, 'x')).TextPush().Bytes());
  second->MarkClosed();
  rig.receiver.Start(second, secondScreen);
  ASSERT_TRUE(rig.failures.WaitFor(2));
  rig.receiver.Stop();

  EXPECT_TRUE(rig.FailedWith<EndOfDataError>(1));
  const Names names = secondScreen->CallNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(Names(names.begin(), names.begin() + 2), (Names{"SetupTextMode", "DrawTextCells"}));
  // The first run let go of its stream: a new progress sink can be set.
  EXPECT_NO_THROW(rig.source->SetProgressSink(std::make_shared<NullProgress>()));
}

TEST(HostReceiverTest, ASubscriberMayStopTheReceiverAndAFailingSubscriberEndsOnlyTheRun) {
  Rig rig;
  bool restartRefused = false;
  auto onFailure = rig.receiver.ReceiveFailed.Subscribe([&](const ReceiveErrorEventArgs&) {
    rig.receiver.Stop();  // on the run's own thread: cancels, does not wait for itself
    try {
      rig.receiver.Start(rig.source, rig.screen);
    } catch (const InvalidOperationError&) {
      restartRefused = true;
    }
    throw KorviError("subscriber failure");
  });
  rig.Send(HostScreenStream().Status(1));
  rig.receiver.Start(rig.source, rig.screen);
  ASSERT_TRUE(rig.failures.WaitFor(1));
  rig.receiver.Stop();
  EXPECT_TRUE(restartRefused);
  EXPECT_FALSE(rig.receiver.IsReceiving());
}

TEST(HostReceiverTest, StartWhileReceivingIsRefusedAndStopOnIdleReturns) {
  Rig rig;
  rig.receiver.Stop();
  EXPECT_THROW(rig.receiver.Start(nullptr, rig.screen), InvalidArgumentError);
  EXPECT_FALSE(rig.receiver.IsReceiving());
  rig.receiver.Start(rig.source, rig.screen);
  EXPECT_THROW(rig.receiver.Start(rig.source, rig.screen), InvalidOperationError);
  rig.receiver.Stop();
  EXPECT_EQ(rig.failures.Count(), 0u);
}

TEST(HostReceiverTest, ARecordingIsPacedAndItsEndIsTheEndOfPlayback) {
  Rig rig;
  rig.PlayRecording();
  rig.clock->SetStreamTime(0);
  const std::size_t first = rig.Send(HostScreenStream().TextHeader(3, 80, 25));
  rig.clock->SetStreamTime(60'000);
  const std::size_t second = rig.Send(LaterRows());
  rig.source->MarkClosed();
  rig.receiver.Start(rig.source, rig.screen);

  // The first message is due at once; the second a minute later.
  ASSERT_TRUE(rig.wall->WaitForWaiters(1));
  EXPECT_EQ(rig.clock->ConsumedIndex(), static_cast<int64_t>(first));
  rig.wall->Advance(std::chrono::seconds(60));
  ASSERT_TRUE(rig.failures.WaitFor(1));
  rig.receiver.Stop();
  EXPECT_EQ(rig.clock->ConsumedIndex(), static_cast<int64_t>(first + second));
  EXPECT_TRUE(rig.FailedWith<EndOfPlaybackError>());
}

TEST(HostReceiverTest, ARestartThatBeginsAfterTheSeekTargetIsPlayedPaced) {
  Rig rig;
  rig.PlayRecording();
  rig.clock->Seek(1.0);
  rig.clock->OnStreamStart();       // the host restarts the stream for the seek...
  rig.clock->SetStreamTime(5'000);  // ...but it begins after the target
  ASSERT_NE(rig.clock->State(), PlaybackClockState::Seeking);

  const std::size_t first = rig.Send(HostScreenStream().TextHeader(3, 80, 25));
  rig.clock->SetStreamTime(8'000);
  const std::size_t second = rig.Send(LaterRows());
  rig.clock->SetStreamTime(11'000);
  rig.Send(LaterRows());
  rig.receiver.Start(rig.source, rig.screen);

  // The seek's interrupt is still pending and lets one message of the 8 s
  // chunk through early; the rest of that chunk waits for its time.
  ASSERT_TRUE(rig.wall->WaitForWaiters(1)) << "the chunk 3 s on is waited for";
  EXPECT_GT(rig.clock->ConsumedIndex(), static_cast<int64_t>(first));
  EXPECT_LT(rig.clock->ConsumedIndex(), static_cast<int64_t>(first + second));
  rig.receiver.Stop();
  EXPECT_EQ(rig.failures.Count(), 0u);
}

TEST(HostReceiverTest, StopWhilePausedReturnsAtOnce) {
  Rig rig;
  rig.PlayRecording();
  rig.clock->SetStreamTime(0);
  rig.Send(HostScreenStream().TextHeader(3, 80, 25));
  rig.clock->SetStreamTime(60'000);
  rig.Send(LaterRows());
  rig.receiver.Start(rig.source, rig.screen);
  ASSERT_TRUE(rig.wall->WaitForWaiters(1));

  // Paused in the middle of a pacing wait: the interrupt sends the run on to
  // the closed gate, where only the stop lets it go.
  rig.clock->Pause();
  rig.clock->Interrupt();
  rig.receiver.Stop();

  EXPECT_FALSE(rig.receiver.IsReceiving());
  EXPECT_EQ(rig.failures.Count(), 0u);
  EXPECT_EQ(rig.clock->State(), PlaybackClockState::Paused);
}

}  // namespace
}  // namespace korvi
