// The remote-control screen end to end on the UI layer: a host session starts
// it, the user answers the password prompt and the certificate question, and
// the screen connects and signs in to the test host over loopback TLS,
// follows the connection with its toolbar, closes for the background and
// reconnects in the foreground, and closes on the user's disconnect.
#include <gtest/gtest.h>

#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "testsupport/ScreenTestKit.h"
#include "CommonControls/alert/KorviAlertView.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "app/frontend/screen/RCLayer.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "remotecontrol/session/RemoteSession.h"
#include "testsupport/DemoHostScreen.h"
#include "testsupport/TlsTestHost.h"
#include "transports/tls/TlsClientConnection.h"

namespace korvi {
namespace {

using testing::ScreenRig;
constexpr std::chrono::seconds kWait{30};

class ScreenEndToEndTest : public ::testing::Test {
 protected:
  ScreenEndToEndTest()
      : rig_(std::make_shared<HostSession>("tls", "127.0.0.1", host_.Port(), HostSessionKind::Host, "desktop-1",
                                           account_.SignInName(), "", "Test host", ""),
             false) {
    rig_.registry.RegisterTransport(4, std::make_shared<TlsTransportFactory>());
  }

  bool WaitFor(const std::function<bool()>& done) { return rig_.loop.RunUntil(done, kWait); }
  // For a condition that another thread makes true without posting anything:
  // the loop is run in short turns and the condition checked after each.
  bool WaitForOffLoop(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      rig_.loop.RunUntil(done, std::chrono::milliseconds(20));
    }
    return true;
  }

  // Answers the password prompt with password.
  void AnswerPrompt(RemoteControlScreen& screen, const std::string& password) {
    ASSERT_TRUE(WaitFor([&] { return screen.CurrentAlert() && screen.AlertKind() == alert_kind::kCredentialPrompt; }));
    // The field holds the password tried last; the user types over it.
    screen.CurrentAlert()->SetPassword("");
    ASSERT_TRUE(screen.CurrentAlert()->PasswordField().TypeByUser(password));
    ASSERT_TRUE(screen.CurrentAlert()->OtherButtons()[0]->Tap());
  }

  // Trusts the test host's certificate when asked.
  void TrustCertificate(RemoteControlScreen& screen) {
    ASSERT_TRUE(
        WaitFor([&] { return screen.CurrentAlert() && screen.AlertKind() == alert_kind::kCertificateQuestion; }));
    ASSERT_TRUE(screen.CurrentAlert()->OtherButtons()[0]->Tap());
  }

  testing::TestHostAccount account_;
  testing::TlsTestHost host_{TestCertificates::SelfSigned({"127.0.0.1", {}, {"127.0.0.1"}}), account_};
  ScreenRig rig_;
};

TEST_F(ScreenEndToEndTest, PromptsConnectsReconnectsAfterTheBackgroundAndCloses) {
  RemoteControlScreen& screen = rig_.Open();
  AnswerPrompt(screen, account_.Password);
  TrustCertificate(screen);
  ASSERT_TRUE(WaitFor([&] { return screen.ScreenState() == screen_state::kConnected; }))
      << "state " << screen.ScreenState() << ", alert " << (screen.CurrentAlert() ? *screen.CurrentAlert()->Message() : "");
  EXPECT_TRUE(rig_.host->Started());
  ASSERT_TRUE(screen.AcceptedCertificate().has_value());
  EXPECT_TRUE(screen.DisconnectButton()->Enabled());
  EXPECT_EQ(screen.CurrentAlert(), nullptr);

  // The background closes the session under one task; the foreground reconnects.
  auto& app = ui::Application::Shared();
  app.EnterBackgroundByUser();
  EXPECT_EQ(app.ActiveBackgroundTaskCount(), 1u);
  ASSERT_TRUE(WaitFor([&] { return screen.Session() == nullptr && app.ActiveBackgroundTaskCount() == 0; }));
  EXPECT_EQ(screen.ScreenState(), screen_state::kIdle);
  EXPECT_EQ(rig_.nav->Top(), &screen);
  app.EnterForegroundByUser();
  ASSERT_TRUE(WaitFor([&] { return screen.ScreenState() == screen_state::kConnected; }));
  EXPECT_EQ(screen.CurrentAlert(), nullptr) << "the trusted certificate is pinned for the new session";

  // The user disconnects: the screen goes and the host session stops.
  ASSERT_TRUE(screen.DisconnectButton()->Tap());
  EXPECT_EQ(screen.ScreenState(), screen_state::kClosing);
  ASSERT_TRUE(WaitFor([&] { return rig_.host->Screen() == nullptr; }));
  EXPECT_EQ(screen.ScreenState(), screen_state::kIdle);
  EXPECT_EQ(rig_.nav->Top(), rig_.root.get());
  EXPECT_FALSE(rig_.host->Started());
}

TEST_F(ScreenEndToEndTest, AWrongPasswordAsksAgainAndTheRightOneConnects) {
  RemoteControlScreen& screen = rig_.Open();
  const auto stored = [&] {
    HostSession again("tls", "127.0.0.1", host_.Port(), HostSessionKind::Host, "desktop-1", account_.SignInName(), "",
                      "", "");
    KeychainCredentials(rig_.credentials).LoadPassword(again);
    return again.Password();
  };
  AnswerPrompt(screen, "wrong-password");
  TrustCertificate(screen);
  // The prompt comes back saying why; the refused password was not kept.
  ASSERT_TRUE(WaitFor([&] { return screen.CurrentAlert() && screen.AlertKind() == alert_kind::kCredentialPrompt; }));
  EXPECT_NE(screen.CurrentAlert()->Message()->find("not accepted"), std::string::npos);
  EXPECT_EQ(stored(), "");
  AnswerPrompt(screen, account_.Password);
  ASSERT_TRUE(WaitFor([&] { return screen.ScreenState() == screen_state::kConnected; }))
      << "state " << screen.ScreenState() << ", alert kind " << (screen.CurrentAlert() ? screen.AlertKind() : -1)
      << ": " << (screen.CurrentAlert() ? *screen.CurrentAlert()->Message() : "");
  EXPECT_EQ(rig_.host->Password(), account_.Password);
  EXPECT_EQ(stored(), account_.Password);
}

graphics::Rgba Expected(uint32_t rgb) {
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
}

TEST_F(ScreenEndToEndTest, TheHostsScreenReachesTheLayerAndInputReachesTheHost) {
  const DemoScreenLayout layout;
  testing::RemoteControlPlan plan;
  plan.screen = DemoHostScreen::Stream(layout);
  host_.ServeRemoteControl(std::move(plan));
  rig_.host->SetPassword(account_.Password);
  // The launch flag: the session starts without asking for input control.
  rig_.host->SetLaunchFlag(true);
  RemoteControlScreen& screen = rig_.Open();
  TrustCertificate(screen);
  ASSERT_TRUE(WaitFor([&] { return screen.ScreenState() == screen_state::kConnected; }));

  // The desktop reaches the frame buffer, the zoom is fitted to it, and the
  // layer draws it.
  const int32_t x = 300, y = 5;
  const graphics::Rgba want = Expected(DemoHostScreen::DesktopPixel(layout, x, y));
  ASSERT_TRUE(WaitForOffLoop([&] {
    auto bitmap = screen.FrameBuffer()->Context();
    return screen.RemoteSize().width == layout.width && screen.RemoteSize().height == layout.height && bitmap &&
           bitmap->PixelAt(x, y) == want;
  })) << "remote " << screen.RemoteSize().width << " x " << screen.RemoteSize().height << ", bitmap "
      << (screen.FrameBuffer()->Context() ? screen.FrameBuffer()->Context()->Width() : -1) << ", pixel "
      << (screen.FrameBuffer()->Context() ? int(screen.FrameBuffer()->Context()->PixelAt(x, y).Red) : -1) << " want "
      << int(want.Red) << ", state " << screen.ScreenState() << ", alert "
      << (screen.CurrentAlert() ? *screen.CurrentAlert()->Message() : "");
  const graphics::Image drawn = screen.RCView()->ScreenLayer().Snapshot();
  ASSERT_EQ(drawn.Width(), layout.width);
  ASSERT_EQ(drawn.Height(), layout.height);
  EXPECT_EQ(drawn.PixelAt(x, y).Red, want.Red);
  EXPECT_EQ(drawn.PixelAt(x, y).Green, want.Green);
  EXPECT_EQ(drawn.PixelAt(x, y).Blue, want.Blue);
  // The text screen came first and was fitted; the desktop's fit is the new
  // least zoom, and the zoom chosen then stays as it is above it.
  const ui::Size visible = screen.RCView()->Bounds().size;
  EXPECT_DOUBLE_EQ(screen.RCView()->MinimumZoomScale(),
                   std::min(visible.width / layout.width, visible.height / layout.height));
  EXPECT_GE(screen.RCView()->ZoomScale(), screen.RCView()->MinimumZoomScale());

  // Without input control the view only shows and the keyboard stays off.
  EXPECT_TRUE(screen.RCView()->ViewOnly());
  EXPECT_FALSE(screen.DisplayKeyboardButton()->Enabled());
  EXPECT_TRUE(screen.ToggleInputControlButton()->Enabled());
  // The user asks for input control; the host grants it and names this viewer.
  ASSERT_TRUE(screen.ToggleInputControlButton()->Tap());
  ASSERT_TRUE(WaitFor([&] { return !screen.RCView()->ViewOnly(); }));
  EXPECT_TRUE(screen.DisplayKeyboardButton()->Enabled());

  testing::TestHostConnection* hostSide = host_.WaitForConnection(0);
  ASSERT_NE(hostSide, nullptr);
  const std::size_t before = hostSide->Input().size();

  // A key typed into the hidden text view.
  ASSERT_TRUE(screen.DisplayKeyboardButton()->Tap());
  ASSERT_NE(screen.KeyboardTextView(), nullptr);
  ASSERT_TRUE(screen.KeyboardTextView()->TypeByUser("a"))
      << "reachable " << screen.KeyboardTextView()->ReachableByUser() << " editable "
      << screen.KeyboardTextView()->Editable() << " first " << screen.KeyboardTextView()->IsFirstResponder()
      << " root reachable " << screen.GetView().ReachableByUser();
  ASSERT_TRUE(hostSide->WaitForInput(before + 2));
  const auto keys = hostSide->Input();
  EXPECT_EQ(keys[before].kind, ReceivedInput::Kind::Key);
  EXPECT_FALSE(keys[before].released);
  EXPECT_EQ(keys[before + 1].kind, ReceivedInput::Kind::Key);
  EXPECT_TRUE(keys[before + 1].released);

  // A tap in direct touch: the pointer goes to the finger, then a left click.
  RemoteControlView& view = *screen.RCView();
  const ui::Point remote{200, 150};
  const ui::Point inView = view.ContentView()->ConvertPointTo(remote, &view);
  ASSERT_TRUE(view.TapRecognizer()->TapByUser(inView));
  rig_.Idle();
  ASSERT_TRUE(hostSide->WaitForInput(before + 5));
  const auto input = hostSide->Input();
  for (std::size_t i = before + 2; i < before + 5; ++i) {
    EXPECT_EQ(input[i].kind, ReceivedInput::Kind::Pointer) << i;
    EXPECT_EQ(input[i].x, 200) << i;
    EXPECT_EQ(input[i].y, 150) << i;
  }

  ASSERT_TRUE(screen.DisconnectButton()->Tap());
  ASSERT_TRUE(WaitFor([&] { return rig_.host->Screen() == nullptr; }));
}

}  // namespace
}  // namespace korvi
