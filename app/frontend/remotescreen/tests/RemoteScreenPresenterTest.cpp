// The presenter a native view of the remote-control screen binds to: what
// it shows is the screen's own state (the rules applied to the bar items,
// the folded toolbar, the status line, the busy overlay, the playback bar),
// and its commands act exactly as the stand-in views' taps do.
#include "app/frontend/remotescreen/RemoteScreenPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "app/frontend/playback/PlaybackControlStates.h"
#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "testsupport/ScreenTestKit.h"
#include "app/frontend/remoteview/RemoteControlView.h"

namespace korvi {
namespace {

namespace text = remote_screen_text;
using testing::ScreenRig;

std::shared_ptr<HostSession> Host(HostSessionKind kind = HostSessionKind::Host) {
  return std::make_shared<HostSession>("tls", "host.example", 443, kind, "target-1", "tester", "secret", "Test host", "");
}

const ToolbarEntry& Entry(const RemoteScreenLook& look, ScreenCommand command) {
  const auto it = std::find_if(look.toolbar.begin(), look.toolbar.end(),
                               [&](const ToolbarEntry& e) { return e.command == command; });
  EXPECT_NE(it, look.toolbar.end());
  return *it;
}

TEST(RemoteScreenPresenterTest, TheToolbarIsTheScreensTenButtonsInOrderWithTheirTitlesAndToggles) {
  ScreenRig rig(Host());
  rig.Open();
  RemoteScreenPresenter presenter(rig.screen);
  const RemoteScreenLook look = presenter.Look();
  struct Want {
    ScreenCommand command;
    std::string_view title;
    bool toggle;
  };
  const Want want[] = {
      {ScreenCommand::Back, text::kBackTitle, false},
      {ScreenCommand::Disconnect, text::kDisconnectTitle, false},
      {ScreenCommand::Keyboard, text::kKeyboardTitle, false},
      {ScreenCommand::InputControl, text::kInputControlTitle, true},
      {ScreenCommand::PointerMode, text::kPointerModeTitle, true},
      {ScreenCommand::Help, text::kHelpTitle, false},
      {ScreenCommand::VisualEffects, text::kVisualEffectsTitle, true},
      {ScreenCommand::SuppressInput, text::kSuppressInputTitle, true},
      {ScreenCommand::BlankScreen, text::kBlankScreenTitle, true},
      {ScreenCommand::Minimize, text::kMinimizeTitle, false},
  };
  ASSERT_EQ(look.toolbar.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].title);
    EXPECT_EQ(look.toolbar[i].command, want[i].command);
    EXPECT_EQ(look.toolbar[i].title, want[i].title);
    EXPECT_EQ(look.toolbar[i].toggle, want[i].toggle);
  }
  // Connecting: the busy overlay is up and the host commands wait.
  EXPECT_TRUE(look.busy);
  EXPECT_TRUE(Entry(look, ScreenCommand::Disconnect).enabled);
  EXPECT_FALSE(Entry(look, ScreenCommand::InputControl).enabled);
  EXPECT_FALSE(look.playback.shown);
}

TEST(RemoteScreenPresenterTest, TogglesFollowTheSessionAndCommandsActAsTheBarsTaps) {
  ScreenRig rig(Host());
  RemoteControlScreen& screen = rig.Open();
  RemoteScreenPresenter presenter(rig.screen);
  RemoteSession& session = *screen.Session();
  session.Connected.Raise(SessionEmptyEventArgs{});
  rig.Idle();
  RemoteScreenLook look = presenter.Look();
  EXPECT_FALSE(look.busy);
  // Input is off: the status line says how to take control; Control is off.
  EXPECT_EQ(look.inputStatus, text::kInputOffHint);
  EXPECT_TRUE(Entry(look, ScreenCommand::InputControl).enabled);
  EXPECT_FALSE(Entry(look, ScreenCommand::InputControl).active);
  // A command that does not work now does nothing.
  EXPECT_FALSE(presenter.Run(ScreenCommand::PointerMode));

  testing::AnnounceThisViewerAsHolder(session);
  session.HostOption40.Raise(SessionIntEventArgs{host_capability::kBlankScreen});
  session.HostOption7.Raise(SessionBoolEventArgs{true});
  rig.Idle();
  look = presenter.Look();
  EXPECT_EQ(look.inputStatus, "");
  EXPECT_TRUE(Entry(look, ScreenCommand::InputControl).active);
  EXPECT_TRUE(Entry(look, ScreenCommand::BlankScreen).enabled);
  EXPECT_FALSE(Entry(look, ScreenCommand::SuppressInput).enabled);

  // Pointer: the screen's own mode, shown on the toggle.
  EXPECT_FALSE(Entry(look, ScreenCommand::PointerMode).active);
  EXPECT_TRUE(presenter.Run(ScreenCommand::PointerMode));
  EXPECT_EQ(screen.RCView()->GetPointerMode(), PointerMode::Mouse);
  EXPECT_TRUE(Entry(presenter.Look(), ScreenCommand::PointerMode).active);

  // Hide folds the toolbar away; the restore button brings it back.
  EXPECT_TRUE(presenter.Run(ScreenCommand::Minimize));
  EXPECT_TRUE(presenter.Look().toolbarFolded);
  presenter.RestoreToolbar();
  EXPECT_FALSE(presenter.Look().toolbarFolded);

  // Disconnect: the screen closes the session, the busy overlay says so
  // until the close has ended (the session closes on its own thread, so the
  // end is waited for, not assumed either way).
  EXPECT_TRUE(presenter.Run(ScreenCommand::Disconnect));
  EXPECT_EQ(screen.ScreenState(), screen_state::kClosing);
  EXPECT_TRUE(presenter.Look().busy);
  EXPECT_TRUE(rig.loop.RunUntil([&] { return screen.ScreenState() == screen_state::kIdle; },
                                std::chrono::seconds(10)));
  EXPECT_FALSE(presenter.Look().busy);
}

TEST(RemoteScreenPresenterTest, ARecordingsPlaybackBarIsShownAndItsChoicesReachTheBar) {
  ScreenRig rig(Host(HostSessionKind::Recording));
  RemoteControlScreen& screen = rig.Open();
  RemoteScreenPresenter presenter(rig.screen);
  PlaybackLook look = presenter.Look().playback;
  ASSERT_TRUE(look.shown);
  EXPECT_EQ(look.speedTitles, (std::vector<std::string>{"1x", "2x", "4x"}));
  EXPECT_FALSE(look.playTitle.empty());
  EXPECT_FALSE(look.pauseTitle.empty());
  EXPECT_EQ(look.positionText, "0:00:00 / 0:00:00");

  // The clock reports it is paused: play, the slider and the speeds work.
  auto& bar = *screen.RCView()->PlaybackControls();
  bar.SetDuration(90);
  bar.SetPlaybackState(playback_bar_state::kPaused);
  look = presenter.Look().playback;
  EXPECT_TRUE(look.playEnabled);
  EXPECT_TRUE(look.sliderEnabled);
  EXPECT_FALSE(look.playing);
  EXPECT_EQ(look.duration, 90);

  presenter.ChooseSpeed(2);
  EXPECT_EQ(bar.PlaybackSpeedButton->SelectedIndex(), 2);
  presenter.Play();
  EXPECT_EQ(bar.PlaybackControlButton->SelectedIndex(), playback_segment::kPlay);
  // A drag holds the position still until the slider is let go.
  presenter.SliderPressed();
  EXPECT_TRUE(bar.Dragging());
  presenter.SliderMoved(30);
  bar.SetPosition(5);
  EXPECT_EQ(presenter.Look().playback.position, 30);
  presenter.SliderReleased();
  EXPECT_FALSE(bar.Dragging());
  EXPECT_EQ(screen.PlaybackPosition(), 30);
}

// A screen that is gone shows nothing and takes no command.
TEST(RemoteScreenPresenterTest, AGoneScreenShowsNothing) {
  RemoteScreenPresenter presenter{std::weak_ptr<RemoteControlScreen>()};
  EXPECT_EQ(presenter.Look(), RemoteScreenLook{});
  EXPECT_FALSE(presenter.Run(ScreenCommand::Disconnect));
  presenter.Play();
  presenter.RestoreToolbar();
}

}  // namespace
}  // namespace korvi
