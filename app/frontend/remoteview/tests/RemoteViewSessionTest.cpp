// The remote view working a real remote-control session: clicks reach the
// bytes the session's channel pump would send, and the session's playback
// states and the view's playback requests meet as the screen wires them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/frontend/playback/PlaybackControlStates.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "platform/ui/MainLoop.h"
#include "remotecontrol/input/InputMessages.h"
#include "testsupport/RemoteSessionTestKit.h"
#include "testsupport/HostInputLog.h"
#include "testsupport/ManualTimerFactory.h"
#include "testsupport/ManualWallClock.h"

namespace korvi {
namespace {

// The host's reading of what the session's outgoing pipe holds.
std::vector<ReceivedInput> HostReads(Stream& pipe, std::size_t messages) {
  HostInputLog log;
  pipe.SetReadTimeout(5000);
  std::vector<uint8_t> block(4096);
  while (log.Messages().size() < messages) {
    const std::size_t n = pipe.Read(block);
    if (n == 0) break;
    log.Feed(std::span(block).first(n));
  }
  return log.Messages();
}

TEST(RemoteViewSessionTest, DirectTapReachesTheSessionsChannelBytes) {
  ui::MainLoop loop;
  testing::SessionRig rig;
  rig.Connecting();
  rig.session->Open(rig.sender, 0);
  auto view = std::make_shared<RemoteControlView>(ui::Rect{0, 0, 400, 300});
  view->SetInputController(rig.session->Input());
  view->ContentView()->SetFrame({0, 0, 100, 100});
  view->SetViewOnly(false);
  view->SetPointerMode(PointerMode::Direct);
  view->TapRecognizer()->TapByUser({12.7, 40.2});
  namespace f = pointer_flags;
  EXPECT_EQ(HostReads(*rig.session->GetStream(), 3),
            (std::vector<ReceivedInput>{HostInputLog::Pointer(f::kMove, 12, 40),
                                        HostInputLog::Pointer(f::kMove | f::kLeftDown, 12, 40),
                                        HostInputLog::Pointer(f::kMove | f::kLeftUp, 12, 40)}));
}

TEST(RemoteViewSessionTest, SessionPlaybackStatesAndViewRequestsMeet) {
  ui::MainLoop loop;
  testing::SessionRig rig(std::make_shared<PlaybackClock>(std::make_shared<testing::ManualWallClock>(),
                                                          std::make_shared<testing::ManualTimerFactory>()));
  rig.Connecting(SessionKind::Recording);
  auto view = std::make_shared<RemoteControlView>(ui::Rect{0, 0, 400, 300});
  view->SetPlaybackControlsShown(true);
  // As the screen wires them: session states are posted to the view; the
  // view's requests call the session's playback commands.
  auto states = rig.session->PlaybackStateChanged.Subscribe([&](const SessionIntEventArgs& a) {
    loop.Post([&view, state = a.Value] { view->SetPlaybackState(state); });
  });
  auto pause = view->PauseRequested.Subscribe([&](const NoArgs&) { rig.session->PausePlayback(); });
  auto play = view->PlayRequested.Subscribe([&](const NoArgs&) { rig.session->StartPlayback(); });
  const auto& bar = view->PlaybackControls();
  const auto& clock = rig.session->Clock();

  clock->SetState(PlaybackClockState::Playing, true);
  loop.RunUntilIdle();
  EXPECT_EQ(bar->PlaybackState(), playback_bar_state::kPlaying);
  clock->SetState(PlaybackClockState::Paused, true);
  loop.RunUntilIdle();
  EXPECT_EQ(bar->PlaybackState(), playback_bar_state::kPaused);
  clock->SetState(PlaybackClockState::Seeking, true);
  loop.RunUntilIdle();
  EXPECT_EQ(bar->PlaybackState(), playback_bar_state::kIdle);
  clock->SetState(PlaybackClockState::Stopped, true);
  loop.RunUntilIdle();
  EXPECT_EQ(bar->PlaybackState(), playback_bar_state::kReady);

  // Pause from the bar reaches the clock and comes back as the paused state.
  clock->SetRunning(true);
  clock->SetState(PlaybackClockState::Playing, true);
  loop.RunUntilIdle();
  ASSERT_TRUE(bar->PlaybackControlButton->SelectByUser(playback_segment::kPause));
  loop.RunUntilIdle();
  EXPECT_EQ(clock->State(), PlaybackClockState::Paused);
  EXPECT_EQ(bar->PlaybackState(), playback_bar_state::kPaused);
}

}  // namespace
}  // namespace korvi
