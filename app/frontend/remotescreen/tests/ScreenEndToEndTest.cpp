// The remote-control screen end to end on the UI layer: a host session starts
// it, the user answers the password prompt and the certificate question, and
// the screen connects and signs in to the test host over loopback TLS,
// follows the connection with its toolbar, closes for the background and
// reconnects in the foreground, and closes on the user's disconnect.
#include <gtest/gtest.h>

#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/frontend/remotescreen/tests/ScreenTestKit.h"
#include "CommonControls/alert/KorviAlertView.h"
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
  AnswerPrompt(screen, "wrong-password");
  TrustCertificate(screen);
  AnswerPrompt(screen, account_.Password);
  ASSERT_TRUE(WaitFor([&] { return screen.ScreenState() == screen_state::kConnected; }))
      << "state " << screen.ScreenState() << ", alert kind " << (screen.CurrentAlert() ? screen.AlertKind() : -1)
      << ": " << (screen.CurrentAlert() ? *screen.CurrentAlert()->Message() : "");
  EXPECT_EQ(rig_.host->Password(), account_.Password);
}

}  // namespace
}  // namespace korvi
