// The remote-control screen over a session whose peer never answers: the
// test plays the session by raising its events and checks what the screen
// shows and does.
#include "app/frontend/remotescreen/RemoteControlScreen.h"

#include <gtest/gtest.h>

#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "testsupport/ScreenTestKit.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "app/shell/credentials/KeychainCredentials.h"
#include "app/shell/settings/HelpScreen.h"
#include "WebViewControl/view/KorviWebViewController.h"
#include "app/frontend/keyboard/DataDrivenKeyboardView.h"
#include "foundation/clienterrors/ClientException.h"
#include "CommonControls/alert/KorviAlertView.h"
#include "CommonControls/busy/BusyViewController.h"
#include "remotecontrol/session/SessionTexts.h"
#include "app/frontend/playback/PlaybackControlStates.h"
#include "app/frontend/playback/PlaybackControlsView.h"

namespace korvi {
namespace {

using testing::ScreenRig;
namespace text = remote_screen_text;

// Builds the host session a test opens the screen on. The sessions the tests use for storing a
// password repeat its scheme, host, port, target and user, so that what is saved through one can
// be looked up for the other.
std::shared_ptr<HostSession> HostWith(std::string password, std::string launchText = "",
                                      HostSessionKind kind = HostSessionKind::Host) {
  return std::make_shared<HostSession>("tls", "host.example", 443, kind, "target-1", "tester", std::move(password),
                                       "Test host", std::move(launchText));
}

// The seed goes into the raw data, the hash and the name, so two seeds differ in all three, while
// the same seed builds equal details again. That lets a test compare what the screen kept with a
// fresh Certificate(7).
CertificateDetails Certificate(uint8_t seed) {
  CertificateDetails details;
  details.RawData = {seed, 1, 2, 3};
  details.Hash = std::vector<uint8_t>(32, seed);
  details.DisplayName = "CN=test " + std::to_string(seed);
  return details;
}

// A rejected certificate the user's yes could admit (a self-signed one, say),
// or, with pinAdmits false, one no pin admits (expired, weak, unknown issuer).
std::exception_ptr Rejected(uint8_t seed, bool pinAdmits = true) {
  // The mode starts as None. The pin test later expects MatchHash on the session, so that mode has
  // to come from the user's yes and not from this value.
  return std::make_exception_ptr(
      PinnedCertificateException(PinnedCertificate{Certificate(seed), 0, PinMode::None, pinAdmits}));
}

// Counts the alerts among the view's direct subviews; each comparison adds 0 or 1. CurrentAlert()
// alone would not reveal an old alert still lying under a new one.
int AlertsOn(ui::View& view) {
  int count = 0;
  for (const auto& sub : view.Subviews()) count += dynamic_cast<KorviAlertView*>(sub.get()) != nullptr;
  return count;
}

TEST(RemoteControlScreenTest, LaunchTextConnectsAtOnceWithoutStoredPasswordOrPrompt) {
  ScreenRig rig(HostWith("", "launch-token"));
  // A stored password for this host must not be read on the launch road.
  {
    // The password is saved through a second host session, so rig.host holds none before the
    // screen opens. The inner scope ends that helper session before the test proper begins.
    HostSession stored("tls", "host.example", 443, HostSessionKind::Host, "target-1", "tester", "stored", "", "");
    KeychainCredentials(rig.credentials).SavePassword(stored);
  }
  RemoteControlScreen& screen = rig.Open();
  EXPECT_EQ(screen.CurrentAlert(), nullptr);
  ASSERT_NE(screen.Session(), nullptr);
  EXPECT_EQ(screen.ScreenState(), screen_state::kConnecting);
  EXPECT_EQ(screen.Session()->State(), RemoteSessionState::Connecting);
  // This is the proof that the store was left alone: had the screen loaded the saved password,
  // "stored" would stand here, as it does in the next test.
  EXPECT_EQ(rig.host->Password(), "");
  EXPECT_TRUE(rig.host->Started());
}

TEST(RemoteControlScreenTest, StoredPasswordConnectsWithoutPrompt) {
  ScreenRig rig(HostWith(""));
  {
    HostSession stored("tls", "host.example", 443, HostSessionKind::Host, "target-1", "tester", "stored", "", "");
    KeychainCredentials(rig.credentials).SavePassword(stored);
  }
  RemoteControlScreen& screen = rig.Open();
  EXPECT_EQ(screen.CurrentAlert(), nullptr);
  EXPECT_EQ(rig.host->Password(), "stored");
  EXPECT_EQ(screen.ScreenState(), screen_state::kConnecting);
}

// A typed password goes to the host session at once but into the store only after a successful
// sign-in. The peer never answers, so the test can look at the gap between the two.
TEST(RemoteControlScreenTest, PromptOkConnectsAndKeepsThePasswordOnlyOnceSignedIn) {
  ScreenRig rig;
  RemoteControlScreen& screen = rig.Open();
  ASSERT_NE(screen.CurrentAlert(), nullptr);
  EXPECT_EQ(screen.AlertKind(), alert_kind::kCredentialPrompt);
  EXPECT_EQ(screen.Session(), nullptr);
  EXPECT_EQ(screen.ScreenState(), screen_state::kIdle);
  EXPECT_EQ(screen.CurrentAlert()->UserName(), "tester");

  KorviAlertView* alert = screen.CurrentAlert();
  ASSERT_TRUE(alert->PasswordField().TypeByUser("typed-secret"));
  // The first of the other buttons is the prompt's OK, as it is the yes of the certificate
  // question further down; the refusing button is reached through CancelButton().
  ASSERT_TRUE(alert->OtherButtons()[0]->Tap());
  rig.Idle();

  EXPECT_EQ(screen.CurrentAlert(), nullptr);
  EXPECT_EQ(rig.host->Password(), "typed-secret");
  ASSERT_NE(screen.Session(), nullptr);
  EXPECT_EQ(screen.ScreenState(), screen_state::kConnecting);
  // Not yet signed in: a mistyped password must not be kept.
  HostSession again("tls", "host.example", 443, HostSessionKind::Host, "target-1", "tester", "", "", "");
  // The fresh session starts with an empty password, so anything found in the store would show up
  // in it.
  KeychainCredentials(rig.credentials).LoadPassword(again);
  EXPECT_EQ(again.Password(), "");
}

TEST(RemoteControlScreenTest, PromptCancelClosesTheScreen) {
  ScreenRig rig;
  RemoteControlScreen& screen = rig.Open();
  ASSERT_NE(screen.CurrentAlert(), nullptr);
  ASSERT_TRUE(screen.CurrentAlert()->CancelButton()->Tap());
  rig.Idle();
  EXPECT_EQ(rig.nav->Top(), rig.root.get());
  // The host session lets go of its screen here. That differs from the back button, which leaves
  // the screen with its host session so that the remote session can live on.
  EXPECT_EQ(rig.host->Screen(), nullptr);
  EXPECT_EQ(screen.Session(), nullptr);
}

TEST(RemoteControlScreenTest, OnlyTheAcceptedCertificateIsPinned) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  ASSERT_NE(screen.Session(), nullptr);
  // Before the user has answered anything, the session carries no pin that could let a certificate
  // through.
  EXPECT_FALSE(screen.Session()->Pinned().has_value());

  screen.Session()->Closing.Raise(SessionErrorEventArgs::Of(Rejected(7)));
  rig.Idle();
  ASSERT_NE(screen.CurrentAlert(), nullptr);
  EXPECT_EQ(screen.AlertKind(), alert_kind::kCertificateQuestion);
  EXPECT_EQ(screen.ScreenState(), screen_state::kIdle);
  // Asking is not trusting: while the question is up, the screen is idle and has accepted nothing.
  EXPECT_FALSE(screen.AcceptedCertificate().has_value());

  ASSERT_TRUE(screen.CurrentAlert()->OtherButtons()[0]->Tap());
  rig.Idle();
  ASSERT_NE(screen.Session(), nullptr);
  // The yes leads to a session that carries the pin, matched by hash over exactly the details that
  // were asked about.
  ASSERT_TRUE(screen.Session()->Pinned().has_value());
  EXPECT_EQ(screen.Session()->Pinned()->Mode, PinMode::MatchHash);
  EXPECT_EQ(screen.Session()->Pinned()->Details, Certificate(7));

  // A different certificate later is asked about again and, refused, closes the screen.
  screen.Session()->Closing.Raise(SessionErrorEventArgs::Of(Rejected(9)));
  rig.Idle();
  ASSERT_NE(screen.CurrentAlert(), nullptr);
  EXPECT_EQ(screen.AlertKind(), alert_kind::kCertificateQuestion);
  ASSERT_TRUE(screen.CurrentAlert()->CancelButton()->Tap());
  rig.Idle();
  // Refusing certificate 9 neither replaces nor clears the earlier yes to certificate 7.
  EXPECT_EQ(screen.AcceptedCertificate(), Certificate(7));
  EXPECT_EQ(rig.nav->Top(), rig.root.get());
}

// A certificate no pin admits is no question: asked, the user's yes would
// only meet the same refusal again. The failure is shown, and nothing is trusted.
TEST(RemoteControlScreenTest, ACertificateNoPinAdmitsIsShownAsAFailureNotAQuestion) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  screen.Session()->Closing.Raise(SessionErrorEventArgs::Of(Rejected(7, false)));
  rig.Idle();
  ASSERT_NE(screen.CurrentAlert(), nullptr);
  EXPECT_EQ(screen.AlertKind(), alert_kind::kError);
  // Without a further button there is no yes to tap; the alert can just be dismissed.
  EXPECT_EQ(screen.CurrentAlert()->OtherButtons().size(), 0u);
  EXPECT_FALSE(screen.AcceptedCertificate().has_value());
}

// The error takes the question down before the user has answered. That removal must not be
// mistaken for a yes, so the accepted certificate has to stay unset.
TEST(RemoteControlScreenTest, AnErrorReplacingTheCertificateQuestionTrustsNothing) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  screen.Session()->Closing.Raise(SessionErrorEventArgs::Of(Rejected(7)));
  rig.Idle();
  ASSERT_EQ(screen.AlertKind(), alert_kind::kCertificateQuestion);
  screen.Session()->Error.Raise(SessionErrorEventArgs::Of(std::make_exception_ptr(ProtocolException())));
  rig.Idle();
  EXPECT_EQ(screen.AlertKind(), alert_kind::kError);
  // A count of 1 shows that the question has left the view and is not merely covered by the error.
  EXPECT_EQ(AlertsOn(screen.GetView()), 1);
  EXPECT_FALSE(screen.AcceptedCertificate().has_value());
}

TEST(RemoteControlScreenTest, AtMostOneAlertAndAnErrorReplacesTheOneUp) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  RemoteSession& session = *screen.Session();
  session.HostNotice.Raise(HostNoticeEventArgs{{}, "first notice", false, false, false, false});
  rig.Idle();
  ASSERT_EQ(screen.AlertKind(), alert_kind::kHostNotice);
  // Kinds 1, 3 and 4 wait while another alert is up.
  session.HostNotice.Raise(HostNoticeEventArgs{{}, "second notice", false, false, false, false});
  session.HostMessage.Raise(HostMessageEventArgs{std::string("hello"), 0});
  rig.Idle();
  // The second notice and the host message have neither replaced the first notice nor been stacked
  // on it.
  EXPECT_EQ(screen.CurrentAlert()->Message(), "first notice");
  EXPECT_EQ(AlertsOn(screen.GetView()), 1);
  // An error replaces it.
  session.Error.Raise(SessionErrorEventArgs::Of(std::make_exception_ptr(ResultCodeException(-1073692667, ""))));
  rig.Idle();
  EXPECT_EQ(screen.AlertKind(), alert_kind::kError);
  EXPECT_EQ(AlertsOn(screen.GetView()), 1);
  EXPECT_EQ(screen.LastResultCode(), -1073692667);
  // This error on its own does not close the screen after the alert. In the disconnection test it
  // is Disconnected with a non-zero reason that goes with this flag being true.
  EXPECT_FALSE(screen.CloseAfterAlert());
}

TEST(RemoteControlScreenTest, HostTextIsShownAsItIsNeverAsAFormat) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  // Used as a format, this text would go wrong in several ways: fmt rejects "{0}" mixed with "{}",
  // the width would ask for 99999 columns, and "%s" and "%n" are printf conversions that expect
  // arguments.
  const std::string hostile = "{0} {} {:>99999} %s %n";
  screen.Session()->HostNotice.Raise(HostNoticeEventArgs{{}, hostile, false, false, false, false});
  rig.Idle();
  ASSERT_NE(screen.CurrentAlert(), nullptr);
  EXPECT_EQ(screen.CurrentAlert()->Message(), hostile);
  screen.Session()->Error.Raise(SessionErrorEventArgs::Of(std::make_exception_ptr(ProtocolException(hostile))));
  rig.Idle();
  // The text is searched for and not compared whole, because ErrorTextOf puts a prefix in front of
  // it. The notice above has no such addition and must match exactly.
  EXPECT_NE(screen.CurrentAlert()->Message()->find(hostile), std::string::npos);
}

TEST(RemoteControlScreenTest, OneHostMessagePerConnection) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  screen.Session()->HostMessage.Raise(HostMessageEventArgs{std::string("maintenance"), 1});
  rig.Idle();
  ASSERT_EQ(screen.AlertKind(), alert_kind::kHostMessage);
  EXPECT_NE(screen.CurrentAlert()->Message()->find("maintenance"), std::string::npos);
  ASSERT_TRUE(screen.CurrentAlert()->CancelButton()->Tap());
  rig.Idle();
  screen.Session()->HostMessage.Raise(HostMessageEventArgs{std::string("again"), 0});
  rig.Idle();
  // No alert was up when the second message came, so it is the limit per connection that stopped
  // it, not the wait behind another alert.
  EXPECT_EQ(screen.CurrentAlert(), nullptr);
  // A new connection may show one again.
  screen.StartRemoteSession();
  // The value is an int32_t this time, where the first was a string; ReferenceText turns it into
  // "42" in its int32_t branch.
  screen.Session()->HostMessage.Raise(HostMessageEventArgs{int32_t{42}, 0});
  rig.Idle();
  ASSERT_NE(screen.CurrentAlert(), nullptr);
  EXPECT_NE(screen.CurrentAlert()->Message()->find("42"), std::string::npos);
}

TEST(RemoteControlScreenTest, StateIsIdleAfterEveryDisconnection) {
  struct Case {
    const char* name;
    int32_t reason;
    // When set, an Error event with the same code comes before the disconnection, so the screen
    // hears of one failure twice.
    bool errorFirst;
  };
  // The codes lie above the largest int32_t, so the cast gives the negative number the events
  // carry: 0xC004C005 becomes -1073430523.
  const Case cases[] = {
      {"clean", 0, false},
      {"with a reason", static_cast<int32_t>(0xC004C005u), false},
      {"after an error", static_cast<int32_t>(0xC004C01Cu), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case ends with its screen closed, so each needs a rig and a screen of its own.
    ScreenRig rig(HostWith("secret"));
    RemoteControlScreen& screen = rig.Open();
    screen.Session()->Connected.Raise(SessionEmptyEventArgs{});
    rig.Idle();
    ASSERT_EQ(screen.ScreenState(), screen_state::kConnected);
    // No Idle stands between the error and the disconnection, so the screen has to cope with the
    // two back to back and still end up idle.
    if (c.errorFirst) {
      screen.Session()->Error.Raise(
          SessionErrorEventArgs::Of(std::make_exception_ptr(ResultCodeException(c.reason, ""))));
    }
    screen.Session()->Disconnected.Raise(SessionIntEventArgs{c.reason});
    rig.Idle();
    EXPECT_EQ(screen.ScreenState(), screen_state::kIdle);
    EXPECT_EQ(screen.Session(), nullptr);
    // A reason of 0 skips this block: there is no alert to dismiss, and the screen must already
    // have closed by itself when the checks below run.
    if (c.reason != 0) {
      // The failure is told, and the screen closes once it is dismissed.
      ASSERT_NE(screen.CurrentAlert(), nullptr);
      EXPECT_EQ(screen.AlertKind(), alert_kind::kError);
      EXPECT_TRUE(screen.CloseAfterAlert());
      ASSERT_TRUE(screen.CurrentAlert()->CancelButton()->Tap());
      rig.Idle();
    }
    EXPECT_EQ(rig.nav->Top(), rig.root.get());
    EXPECT_EQ(rig.host->Screen(), nullptr);
  }
}

TEST(RemoteControlScreenTest, PlaybackStatesShowSeekingAndTheEndOfTheRecording) {
  namespace playback = session_codes::playback_state;
  ScreenRig rig(HostWith("secret", "", HostSessionKind::Recording));
  RemoteControlScreen& screen = rig.Open();
  screen.Session()->Connected.Raise(SessionEmptyEventArgs{});
  rig.Idle();
  // The overlay and the bar are fetched once and used through all the steps, so the screen has to
  // keep the same two objects while playback goes on.
  BusyViewController& overlay = *screen.StatusOverlay();
  ASSERT_TRUE(overlay.GetView().Hidden());
  PlaybackControlsView& bar = *screen.RCView()->PlaybackControls();
  auto raise = [&](int32_t state) {
    screen.Session()->PlaybackStateChanged.Raise(SessionIntEventArgs{state});
    rig.Idle();
  };
  struct Step {
    const char* name;
    int32_t state;          // -1: the session's reset after a seek
    bool overlayShown;
    const char* text;       // the overlay's text while shown
    int32_t barState;
  };
  // The order matters, since each step starts from what the last one left. A plain stop hides the
  // overlay while the finish shows the end text, and the end is left once by seeking and once by
  // playing. Seeking idles the bar until the landing, which comes as a reset in one step and as a
  // pause in another.
  const Step steps[] = {
      {"stopped", playback::kStopped, false, "", playback_bar_state::kReady},
      {"playing", playback::kPlaying, false, "", playback_bar_state::kPlaying},
      {"paused", playback::kPaused, false, "", playback_bar_state::kPaused},
      {"seeking", playback::kSeeking, true, "Seeking...", playback_bar_state::kIdle},
      {"seek landed", -1, false, "", playback_bar_state::kReady},
      {"playing again", playback::kPlaying, false, "", playback_bar_state::kPlaying},
      {"stopped at the end", playback::kStopped, false, "", playback_bar_state::kReady},
      {"the end", playback::kFinished, true, "End of the recording", playback_bar_state::kReady},
      {"seeking from the end", playback::kSeeking, true, "Seeking...", playback_bar_state::kIdle},
      {"landed, paused", playback::kPaused, false, "", playback_bar_state::kPaused},
      {"the end again", playback::kFinished, true, "End of the recording", playback_bar_state::kReady},
      {"played from the start", playback::kPlaying, false, "", playback_bar_state::kPlaying},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The reset after a seek is an event of its own and carries no state, so it cannot go through
    // raise(); -1 is just the table's mark for it.
    if (step.state < 0) {
      screen.Session()->SessionReset.Raise(NoArgs{});
      rig.Idle();
    } else {
      raise(step.state);
    }
    EXPECT_EQ(!overlay.GetView().Hidden(), step.overlayShown);
    // While the overlay is hidden its text does not matter, so it is compared just for the steps
    // that show it.
    if (step.overlayShown) {
      EXPECT_EQ(overlay.ProgressTextDisplay()->Text(), step.text);
    }
    EXPECT_EQ(bar.PlaybackState(), step.barState);
  }
  // A connecting text is not the playback's to take down.
  screen.ShowStatus(std::string(text::kConnecting), "", "");
  // In the steps above, playing took down the seeking and end texts. Here the same event meets a
  // connecting text, and the overlay has to stay.
  raise(playback::kPlaying);
  EXPECT_FALSE(overlay.GetView().Hidden());
}

TEST(RemoteControlScreenTest, UserDisconnectGoesThroughClosingToIdle) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  screen.Session()->Connected.Raise(SessionEmptyEventArgs{});
  rig.Idle();
  ASSERT_TRUE(screen.DisconnectButton()->Tap());
  // Checked straight after the tap, with no Idle between, because closing is a passing state that
  // the session's end turns into idle.
  EXPECT_EQ(screen.ScreenState(), screen_state::kClosing);
  // ButtonsForScreenState turns disconnect and help off while closing. It has no say over the back
  // and minimize buttons, so the user can still leave or fold the toolbar.
  EXPECT_FALSE(screen.DisconnectButton()->Enabled());
  EXPECT_FALSE(screen.HelpButton()->Enabled());
  EXPECT_TRUE(screen.BackButton()->Enabled());
  EXPECT_TRUE(screen.MinimizeToolbarButton()->Enabled());
  // The peer never answers the goodbye, so the session's end takes its own time; the test runs the
  // loop until it comes, for at most 20 seconds.
  ASSERT_TRUE(rig.loop.RunUntil([&] { return screen.Session() == nullptr; }, std::chrono::seconds(20)));
  EXPECT_EQ(screen.ScreenState(), screen_state::kIdle);
}

TEST(RemoteControlScreenTest, TwoBackgroundEntriesGiveOneTaskAndTheForegroundReconnects) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  auto& app = ui::Application::Shared();
  screen.EnterBackground();
  screen.EnterBackground();
  // The screen keeps a single task number, so a second task would leave one of the two with nobody
  // to end it.
  EXPECT_EQ(app.ActiveBackgroundTaskCount(), 1u);
  EXPECT_TRUE(screen.ClosedForBackground());
  // Returning before the old session has ended reconnects once it has.
  screen.EnterForeground();
  // The old session is still ending, so the return is noted now and acted on later; the wait below
  // covers both the end of the task and the new connection.
  EXPECT_TRUE(screen.ReconnectPending());
  ASSERT_TRUE(rig.loop.RunUntil([&] { return app.ActiveBackgroundTaskCount() == 0; }, std::chrono::seconds(20)));
  // -1 stands for no task. The number must be cleared as well as the task ended, or a later
  // background entry could take the old one for a running task.
  EXPECT_EQ(screen.BackgroundTask(), -1);
  ASSERT_NE(screen.Session(), nullptr);
  EXPECT_EQ(screen.ScreenState(), screen_state::kConnecting);
  EXPECT_FALSE(screen.ReconnectPending());
  // One for opening the screen and one for the return; a reconnection made twice would give 3.
  EXPECT_EQ(rig.silent->Created(), 2);
}

TEST(RemoteControlScreenTest, TheForegroundAfterTheSessionEndedReconnectsAtOnce) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  auto& app = ui::Application::Shared();
  // Without a background close, the foreground does nothing.
  screen.EnterForeground();
  EXPECT_EQ(rig.silent->Created(), 1);
  screen.EnterBackground();
  // This time the session ends before the user returns, the opposite order to the test above, so
  // no reconnection can be pending and the return itself has to start it.
  ASSERT_TRUE(rig.loop.RunUntil([&] { return screen.Session() == nullptr; }, std::chrono::seconds(20)));
  EXPECT_EQ(app.ActiveBackgroundTaskCount(), 0u);
  // The screen stays for the return, with its note.
  EXPECT_EQ(rig.nav->Top(), &screen);
  screen.EnterForeground();
  ASSERT_NE(screen.Session(), nullptr);
  // The return uses up the background mark, so another foreground call would find nothing to do,
  // like the first one in this test.
  EXPECT_FALSE(screen.ClosedForBackground());
  // The flag is set on any such return, even here, where the host is not a recording.
  EXPECT_TRUE(screen.ResumePlayback());
  EXPECT_EQ(rig.silent->Created(), 2);
}

TEST(RemoteControlScreenTest, ExpiredBackgroundTimeEndsTheSessionAndTheTask) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  auto& app = ui::Application::Shared();
  screen.EnterBackground();
  ASSERT_EQ(app.ActiveBackgroundTaskCount(), 1u);
  EXPECT_EQ(app.ExpireBackgroundTasksBySystem(), 0u);
  // No Idle runs after the expiry, so the screen has to end its task and clear the number inside
  // the call itself and cannot leave that for the session's end.
  EXPECT_EQ(screen.BackgroundTask(), -1);
}

TEST(RemoteControlScreenTest, ToolbarFollowsStateInputControlAndCapabilities) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  // Reads the buttons in a fixed order that the rows below rely on: input control, keyboard,
  // pointer mode, visual effects, suppress input, blank screen.
  auto six = [&] {
    return std::vector<bool>{screen.ToggleInputControlButton()->Enabled(), screen.DisplayKeyboardButton()->Enabled(),
                             screen.ToggleMousePointerModeButton()->Enabled(),
                             screen.ToggleManageVisualEffectsButton()->Enabled(),
                             screen.SuppressHostInputButton()->Enabled(), screen.ToggleBlankScreenButton()->Enabled()};
  };
  EXPECT_EQ(screen.ScreenState(), screen_state::kConnecting);
  EXPECT_TRUE(screen.DisconnectButton()->Enabled());
  // While connecting, the state rule forces the host commands off, whatever the host allows.
  EXPECT_EQ(six(), std::vector<bool>(6, false));

  RemoteSession& session = *screen.Session();
  session.Connected.Raise(SessionEmptyEventArgs{});
  rig.Idle();
  // The session is connected and permitted, but nobody has given this viewer control: `controls`
  // is true and `input` false, which leaves just the button that takes control.
  EXPECT_EQ(six(), (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_EQ(screen.ToggleInputControlButton()->Tint(), text::NormalTint());
  // The screen says that input is off, and how to take control.
  ASSERT_NE(screen.InputStatusLabel(), nullptr);
  EXPECT_FALSE(screen.InputStatusLabel()->Hidden());
  EXPECT_EQ(screen.InputStatusLabel()->Text(), text::kInputOffHint);

  testing::AnnounceThisViewerAsHolder(session);
  rig.Idle();
  // Holding control enables the keyboard and the pointer mode. The three feature buttons still
  // wait, because the host has not yet announced any capability.
  EXPECT_EQ(six(), (std::vector<bool>{true, true, true, false, false, false}));
  EXPECT_EQ(screen.ToggleInputControlButton()->Tint(), text::ActiveTint());
  EXPECT_FALSE(screen.RCView()->ViewOnly());
  EXPECT_TRUE(screen.InputStatusLabel()->Hidden());

  // 1 | 2 gives 3, so the visual effects and suppress input buttons come on, while blank screen,
  // which needs bit 4, stays off.
  session.HostOption40.Raise(SessionIntEventArgs{host_capability::kVisualEffects | host_capability::kSuppressInput});
  rig.Idle();
  EXPECT_EQ(six(), (std::vector<bool>{true, true, true, true, true, false}));
  EXPECT_EQ(screen.HostCapabilities(), 3);

  session.HostOption7.Raise(SessionBoolEventArgs{true});
  rig.Idle();
  EXPECT_TRUE(screen.SuppressHostInputFlag());
  // The tint follows the host's event without any tap. It needs the button enabled as well as the
  // flag set, which is why control and capabilities come first.
  EXPECT_EQ(screen.SuppressHostInputButton()->Tint(), text::ActiveTint());

  // Holder 8 is not this viewer, so control is lost. The capabilities announced before no longer
  // count, and the row falls back to what it was right after connecting.
  session.OnInputControlHolder(8);
  rig.Idle();
  EXPECT_EQ(six(), (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_TRUE(screen.RCView()->ViewOnly());
  EXPECT_FALSE(screen.InputStatusLabel()->Hidden());
}

TEST(RemoteControlScreenTest, MissingPermissionOrARecordingKeepsTheSixCommandsOff) {
  for (bool recording : {false, true}) {
    SCOPED_TRACE(recording ? "recording" : "host without permission");
    ScreenRig rig(HostWith("secret", "", recording ? HostSessionKind::Recording : HostSessionKind::Host));
    // 4 lacks the permission bit 8 (4 & 8 is 0), so this host allows none of the commands. A
    // recording needs no such change, since its kind alone rules them out.
    if (!recording) rig.host->SetLaunchOption(4);
    RemoteControlScreen& screen = rig.Open();
    RemoteSession& session = *screen.Session();
    session.Connected.Raise(SessionEmptyEventArgs{});
    // Control and all three capabilities (1 + 2 + 4 = 7) are granted, so nothing but the missing
    // permission or the recording can be what keeps the buttons off.
    testing::AnnounceThisViewerAsHolder(session);
    session.HostOption40.Raise(SessionIntEventArgs{7});
    rig.Idle();
    EXPECT_EQ(screen.ScreenState(), screen_state::kConnected);
    for (ui::BarButtonItem* button :
         {screen.ToggleInputControlButton(), screen.DisplayKeyboardButton(), screen.ToggleMousePointerModeButton(),
          screen.ToggleManageVisualEffectsButton(), screen.SuppressHostInputButton(),
          screen.ToggleBlankScreenButton()}) {
      EXPECT_FALSE(button->Enabled()) << button->Title();
    }
    EXPECT_TRUE(screen.DisconnectButton()->Enabled());
    // A host without the permission only shows, and says so without the
    // hint; a recording has no input to speak of.
    EXPECT_EQ(screen.InputStatusLabel()->Hidden(), recording);
    if (!recording) {
      // With permission the label would be kInputOffHint, as in the toolbar test; here control
      // cannot be taken, so the hint would mislead the user.
      EXPECT_EQ(screen.InputStatusLabel()->Text(), text::kInputOffStatus);
    }
  }
}

TEST(RemoteControlScreenTest, ToolbarHasTheTenButtonsWithSpacesBetween) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  const ui::BarItems& items = screen.ToolbarItems();
  // Ten buttons and the nine spaces between them make 19 items.
  ASSERT_EQ(items.size(), 19u);
  const ui::BarButtonItem* expected[] = {
      screen.BackButton(), screen.DisconnectButton(), screen.DisplayKeyboardButton(),
      screen.ToggleInputControlButton(), screen.ToggleMousePointerModeButton(), screen.HelpButton(),
      screen.ToggleManageVisualEffectsButton(), screen.SuppressHostInputButton(), screen.ToggleBlankScreenButton(),
      screen.MinimizeToolbarButton()};
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Buttons sit at the even places, so item i is button i / 2: item 4 is the third button, the
    // keyboard's. A new button has to come with its own space, or everything after it shifts.
    if (i % 2 == 0) {
      EXPECT_EQ(items[i].get(), expected[i / 2]) << i;
    } else {
      EXPECT_EQ(items[i]->SystemItem(), ui::BarSystemItem::FlexibleSpace) << i;
    }
  }
}

TEST(RemoteControlScreenTest, BackPressedTwicePopsOnce) {
  ScreenRig rig(HostWith("secret"));
  // The extra controller makes a second pop visible. The stack is root, middle, screen; one pop
  // leaves 2 and two would leave 1, whereas without the middle one the root would be on top in
  // either case.
  auto middle = std::make_shared<ui::ViewController>();
  rig.nav->Push(middle, false);
  RemoteControlScreen& screen = rig.Open();
  ASSERT_EQ(rig.nav->Stack().size(), 3u);
  ASSERT_TRUE(screen.BackButton()->Tap());
  // The second press calls the action directly and before any Idle, so it arrives while the first
  // is still being carried out.
  screen.BackButtonAction();
  rig.Idle();
  EXPECT_EQ(rig.nav->Stack().size(), 2u);
  EXPECT_EQ(rig.nav->Top(), middle.get());
  // The screen keeps its session and stays with its host session.
  EXPECT_NE(screen.Session(), nullptr);
  EXPECT_EQ(rig.host->Screen().get(), &screen);
  EXPECT_TRUE(screen.LeavingScreen());
}

TEST(RemoteControlScreenTest, PointerModeButtonSwitchesModeAndTint) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  EXPECT_EQ(screen.RCView()->GetPointerMode(), PointerMode::Direct);
  // The action is called directly because the session is still connecting and the state rule keeps
  // the button itself disabled.
  screen.ToggleMousePointerModeAction();
  EXPECT_EQ(screen.RCView()->GetPointerMode(), PointerMode::Mouse);
  EXPECT_EQ(screen.ToggleMousePointerModeButton()->Tint(), text::ActiveTint());
  screen.ToggleMousePointerModeAction();
  EXPECT_EQ(screen.RCView()->GetPointerMode(), PointerMode::Direct);
  EXPECT_EQ(screen.ToggleMousePointerModeButton()->Tint(), text::NormalTint());
}

TEST(RemoteControlScreenTest, FoldingTheToolbarShowsTheRestoreButtonAndBack) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  screen.MinimizeToolbarAction();
  EXPECT_TRUE(rig.nav->ToolbarHidden());
  EXPECT_FALSE(screen.RestoreButton()->Hidden());
  const ui::Rect before = screen.RestoreButton()->Frame();
  // A drag moves the button by the finger's horizontal movement only.
  auto& pan = *screen.RestoreButton()->GestureRecognizers().front();
  // The finger's places on the screen, as the button sees them at that moment.
  auto at = [&](double x, double y) { return screen.RestoreButton()->ConvertPointFrom({x, y}, &screen.GetView()); };
  // Each place is converted only when its event fires, after the button may have moved under the
  // finger. Converting them all beforehand would measure the later ones against the wrong
  // position.
  pan.Fire(ui::GestureState::Began, at(700, 500));
  pan.Fire(ui::GestureState::Changed, at(680, 540));
  pan.Fire(ui::GestureState::Ended, at(670, 410));
  // From 700 to 670 is 30 to the left. The vertical places 540 and 410 must leave no trace.
  EXPECT_DOUBLE_EQ(screen.RestoreButton()->Frame().origin.x, before.origin.x - 30);
  EXPECT_DOUBLE_EQ(screen.RestoreButton()->Frame().origin.y, before.origin.y);
  ASSERT_TRUE(screen.RestoreButton()->Tap());
  EXPECT_FALSE(rig.nav->ToolbarHidden());
  EXPECT_TRUE(screen.RestoreButton()->Hidden());
}

TEST(RemoteControlScreenTest, FitZoomFitsFirstThenKeepsTheUsersZoom) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  RemoteControlView& view = *screen.RCView();
  const ui::Size visible = view.Bounds().size;
  // With an empty view the expected zooms below would come out as 0, and comparing them would
  // prove nothing.
  ASSERT_GT(visible.width, 0);
  // A host shows a small text screen first, then its desktop: until the user
  // zooms, each new size is fitted whole.
  screen.FitZoom(640, 400);
  // The smaller ratio is the one that shows the whole desktop. In a view of 1024 by 768, say, the
  // ratios are 1.6 and 1.92, and 1.92 would cut off the sides.
  EXPECT_DOUBLE_EQ(view.ZoomScale(), std::min(visible.width / 640, visible.height / 400));
  screen.FitZoom(1600, 1200);
  const double fit = std::min(visible.width / 1600, visible.height / 1200);
  // The fit is also the lower limit, so the user cannot zoom out past the whole desktop.
  EXPECT_DOUBLE_EQ(view.MinimumZoomScale(), fit);
  EXPECT_DOUBLE_EQ(view.ZoomScale(), fit);
  // The user zooms in; the same size again changes nothing.
  ASSERT_TRUE(view.ZoomByUser(fit * 2));
  EXPECT_DOUBLE_EQ(screen.SavedZoom(), fit * 2);
  screen.FitZoom(1600, 1200);
  EXPECT_DOUBLE_EQ(view.ZoomScale(), fit * 2);
  // A new size keeps the user's zoom unless it is below the new fit.
  screen.FitZoom(800, 600);
  // 800 by 600 is half of 1600 by 1200 each way, so its fit is twice the old one: a fit of 0.5
  // becomes 1.0, which is also where the user's zoom stands.
  EXPECT_DOUBLE_EQ(view.ZoomScale(), std::max(fit * 2, std::min(visible.width / 800, visible.height / 600)));
}

TEST(RemoteControlScreenTest, WebSignInLoadsOnlyTheGatewaysOwnHttpsPages) {
  struct Case {
    const char* page;
    bool presented;
  };
  // The session's host is host.example. The second page fails on the host name and the third on
  // the scheme, the two conditions IsGatewaySignInAddress checks.
  const Case cases[] = {
      {"https://host.example/signin", true},
      {"https://evil.example/signin", false},
      {"http://host.example/signin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    ScreenRig rig(HostWith("", "old-token"));
    std::optional<WebSignInRequest> presented;
    std::function<void(std::string)> done;
    RemoteControlScreen::Options options;
    options.registry = &rig.registry;
    options.credentials = &rig.credentials;
    options.settings = &rig.settings;
    // Takes the place of the real page: it keeps the request and the callback, so the test can
    // finish the sign-in itself by calling done.
    options.webSignIn = [&](ui::ViewController&, WebSignInPage page) {
      presented = page.request;
      done = page.done;
    };
    // The factory has to be in place before rig.Open(), or the screen would be made with other
    // options. Its pointers and its lambda refer to this round's locals, so each round installs
    // its own.
    HostSession::SetScreenFactory(std::make_shared<RemoteControlScreenFactory>(options));
    RemoteControlScreen& screen = rig.Open();
    const std::map<std::string, std::string> parameters{
        {std::string(text::kWebSignInPageKey), c.page},
        {std::string(text::kWebSignInCompletionKey), "https://host.example/done"},
        {std::string(text::kWebSignInCookieKey), "auth"}};
    // The cause and the parameters are what lead to a web sign-in. The same kind of exception
    // without them ends in the password prompt, as the next test shows.
    screen.Session()->Closing.Raise(SessionErrorEventArgs::Of(std::make_exception_ptr(AccessFailedException()),
                                                          std::string(session_texts::kCauseSignInRefused),
                                                          Reference(parameters)));
    rig.Idle();
    EXPECT_EQ(presented.has_value(), c.presented);
    if (c.presented) {
      EXPECT_EQ(presented->cookieName, "auth");
      // The token handed back replaces the old launch text on the host session, and the screen
      // connects again with it without asking for anything.
      done("new-token");
      rig.Idle();
      EXPECT_EQ(rig.host->LaunchText(), "new-token");
      ASSERT_NE(screen.Session(), nullptr);
      EXPECT_EQ(screen.ScreenState(), screen_state::kConnecting);
    } else {
      ASSERT_NE(screen.CurrentAlert(), nullptr);
      EXPECT_EQ(screen.AlertKind(), alert_kind::kError);
      // The alert names the refused address, so the user can see which page was not opened.
      EXPECT_NE(screen.CurrentAlert()->Message()->find(c.page), std::string::npos);
      EXPECT_TRUE(screen.CloseAfterAlert());
    }
  }
}

TEST(RemoteControlScreenTest, SignInFailureWithoutWebSignInAsksForThePassword) {
  ScreenRig rig(HostWith("wrong", "launch-token"));
  RemoteControlScreen& screen = rig.Open();
  screen.Session()->Closing.Raise(
      SessionErrorEventArgs::Of(std::make_exception_ptr(AccessFailedException(static_cast<int32_t>(0x80070005u)))));
  rig.Idle();
  // The refused launch text is dropped. If it stayed, the next attempt would take the launch road
  // again, which connects without asking for a password.
  EXPECT_EQ(rig.host->LaunchText(), "");
  ASSERT_NE(screen.CurrentAlert(), nullptr);
  // The host session already has a password, "wrong", yet the screen asks instead of trying again
  // with it.
  EXPECT_EQ(screen.AlertKind(), alert_kind::kCredentialPrompt);
}

TEST(RemoteControlScreenTest, KeyboardButtonShowsTheHiddenTextViewWithTheKeyboardBar) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  RemoteSession& session = *screen.Session();
  // The keyboard button works just while the session is connected and this viewer holds control,
  // so both are arranged before the tap.
  session.Connected.Raise(SessionEmptyEventArgs{});
  testing::AnnounceThisViewerAsHolder(session);
  rig.Idle();
  ASSERT_TRUE(screen.DisplayKeyboardButton()->Tap());
  ui::TextView* textView = screen.KeyboardTextView();
  ASSERT_NE(textView, nullptr);
  // Out of sight behind the remote view.
  EXPECT_EQ(screen.GetView().Subviews().front().get(), textView);
  EXPECT_TRUE(textView->IsFirstResponder());
  EXPECT_EQ(textView->Traits().autocapitalization, 0);
  EXPECT_EQ(textView->Traits().autocorrection, 1);
  ASSERT_NE(screen.AccessoryKeyboard(), nullptr);
  EXPECT_EQ(textView->InputAccessoryView().get(), screen.AccessoryKeyboard());
  auto& segments = screen.AccessoryKeyboard()->Segments();
  ASSERT_EQ(segments.NumberOfSegments(), 3);
  EXPECT_EQ(segments.SelectedIndex(), 0);
  // No input view of its own means the system keyboard, which matches the first segment being
  // selected at the start.
  EXPECT_EQ(textView->InputView(), nullptr);
  // A keyboard segment swaps the text view's keyboard; the first brings the system one back.
  ASSERT_TRUE(segments.SelectByUser(1));
  ASSERT_NE(textView->InputView(), nullptr);
  // The swapped-in keyboard is a view apart from the bar. The bar stays the accessory view, so its
  // segments remain there for switching back.
  EXPECT_NE(textView->InputView().get(), screen.AccessoryKeyboard());
  ASSERT_TRUE(segments.SelectByUser(0));
  EXPECT_EQ(textView->InputView(), nullptr);
  // Losing input control takes the keyboard away.
  session.OnInputControlHolder(8);
  rig.Idle();
  // Giving up first responder is what puts the keyboard away; the text view itself is still there
  // afterwards.
  EXPECT_FALSE(textView->IsFirstResponder());
}

TEST(RemoteControlScreenTest, HelpIsPresentedOverTheScreen) {
  ScreenRig rig(HostWith("secret"));
  RemoteControlScreen& screen = rig.Open();
  // Help needs no connected session: the state rule leaves its button enabled while connecting,
  // which is where the screen stands here.
  ASSERT_TRUE(screen.HelpButton()->Tap());
  rig.Idle();
  EXPECT_NE(dynamic_cast<HelpScreen*>(screen.Presented()), nullptr);
}

TEST(RemoteControlScreenTest, TheAppsWebSignInPageCapturesNothingAndTheScreenCloses) {
  ScreenRig rig(HostWith("", "old-token"));
  RemoteControlScreen& screen = rig.Open();
  const std::map<std::string, std::string> parameters{
      {std::string(text::kWebSignInPageKey), "https://host.example/signin"},
      {std::string(text::kWebSignInCompletionKey), "https://host.example/done"},
      {std::string(text::kWebSignInCookieKey), "auth"}};
  screen.Session()->Closing.Raise(SessionErrorEventArgs::Of(std::make_exception_ptr(AccessFailedException()),
                                                        std::string(session_texts::kCauseSignInRefused),
                                                        Reference(parameters)));
  rig.Idle();
  // No webSignIn option is set in this test, so the app's own page comes up. It is presented by
  // the navigation controller, unlike the help, which the screen itself presents.
  auto* page = dynamic_cast<KorviWebViewController*>(rig.nav->Presented());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->HomeUrl(), "https://host.example/signin");
  EXPECT_TRUE(page->CookieCaptureMode());
  // The cookie name from the failure's parameters has to reach the page, since that is the cookie
  // it is to capture.
  EXPECT_EQ(page->CaptureRequest().cookieName, "auth");
  // Dismissing the page before it has captured a cookie stands for the user giving up. There is
  // then nothing to sign in with, so the screen closes and the host session lets go of it.
  rig.nav->DismissPresented(false);
  rig.Idle();
  EXPECT_EQ(rig.nav->Top(), rig.root.get());
  EXPECT_EQ(rig.host->Screen(), nullptr);
}

}  // namespace
}  // namespace korvi
