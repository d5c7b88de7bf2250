// The program's questions as a person meets them: the sign-in prompt and the
// certificate prompt come up as dialogs of their own, found through the
// accessibility tree by role and name, answered from the keyboard (Enter
// takes the default button, Escape cancels) or by a click on a button. The
// real korvi against the test host, or against openssl's own TLS server with
// a certificate nothing trusts.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CommonControls/alert/AlertAppearance.h"
#include "app/desktop/dialogs/Mnemonics.h"
#include "app/desktop/run/DesktopTexts.h"
#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/desktop/AccessibleWidgets.h"
#include "testsupport/desktop/DesktopUserSession.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;
namespace rtext = remote_screen_text;

constexpr auto kStartWait = 60s;
constexpr auto kWait = 30s;

// Colours of the test host's built-in desktop: its task bar and start button.
constexpr uint32_t kTaskBar = 0x202830;
constexpr uint32_t kStartButton = 0x3FA34D;

bool HasColour(const graphics::Image& image, uint32_t rgb) {
  const auto near = [](int a, int b) { return a - b <= 2 && b - a <= 2; };
  for (int32_t y = 0; y < image.Height(); y += 2)
    for (int32_t x = 0; x < image.Width(); x += 2) {
      const graphics::Rgba c = image.PixelAt(x, y);
      if (near(c.Red, int(rgb >> 16 & 0xFF)) && near(c.Green, int(rgb >> 8 & 0xFF)) && near(c.Blue, int(rgb & 0xFF)))
        return true;
    }
  return false;
}

// The host's desktop shows in the window: the session signed in.
bool DesktopShown(const graphics::Image& screen) { return HasColour(screen, kTaskBar) && HasColour(screen, kStartButton); }

// Waits, looking every 200 ms, until `met` holds or the limit passes.
bool WaitUntil(const std::function<bool()>& met, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!met()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

#define SKIP_WITHOUT_ACCESSIBLE_DESKTOP()                                     \
  do {                                                                        \
    if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;   \
    if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;     \
  } while (0)

DesktopUserOptions PromptingSession() {
  DesktopUserOptions options;
  options.linkWithPassword = false;
  options.accessible = true;
  options.startKorvi = false;
  return options;
}

// The accessibility bus is started once the session has set up its display,
// so the bus's services (started on demand) draw on that display; korvi comes
// after it, so it shows its widgets on it.
struct AccessibleSession {
  explicit AccessibleSession(DesktopUserOptions options, std::vector<std::string> korviArgs = {})
      : user(KORVI_PROGRAM, KORVI_TESTHOST, std::move(options)) {
    user.StartKorvi(std::move(korviArgs));
  }
  ~AccessibleSession() {
    // korvi goes before the bus it speaks to.
    if (!user.WaitForKorviExit(std::chrono::milliseconds(0))) user.SignalKorvi(SIGTERM);
    user.WaitForKorviExit(kWait);
  }
  DesktopUserSession user;
  AccessibilityBus bus;
};

// The sign-in prompt, as assistive technology finds it: its two fields and
// its default button.
void ExpectSignInDialog() {
  EXPECT_TRUE(FindAccessible("text", "User name", kWait)) << "no user-name field";
  EXPECT_TRUE(FindAccessible("password text", "Password", kWait)) << "no password field";
  EXPECT_TRUE(FindAccessible("push button", std::string(rtext::kCredentialOk), kWait)) << "no sign-in button";
  EXPECT_TRUE(FindAccessible("push button", std::string(rtext::kCancel), kWait)) << "no cancel button";
}

// The window, then its sign-in prompt, ready for the user's keys.
void WaitForSignInPrompt(DesktopUserSession& user) {
  ASSERT_TRUE(user.WaitForWindow(kStartWait)) << user.Transcript();
  ASSERT_TRUE(user.WaitForKorviLine("alert: Sign in", kWait)) << user.Transcript();
  ExpectSignInDialog();
  // A dialog shown to assistive technology may take the keyboard a moment later.
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(DesktopDialogs, TheSignInPromptIsADialogThatEnterAnswers) {
  SKIP_WITHOUT_ACCESSIBLE_DESKTOP();
  AccessibleSession session(PromptingSession());
  DesktopUserSession& user = session.user;
  ASSERT_NO_FATAL_FAILURE(WaitForSignInPrompt(user));
  // The user name came with the link, so the password field has the
  // keyboard; Enter in it signs in with the default button.
  user.Type(user.Password());
  user.Key("Return");
  ASSERT_TRUE(user.WaitForScreen(DesktopShown, kWait)) << "not signed in\n" << user.Transcript();
  user.CloseWindow();
  EXPECT_EQ(user.WaitForKorviExit(kWait), 0) << user.Transcript();
  EXPECT_TRUE(user.WaitForHostLine("viewer signed in", kWait)) << user.Transcript();
  EXPECT_TRUE(user.WaitForHostLine("session ended cleanly", kWait)) << user.Transcript();
}

TEST(DesktopDialogs, AltAndACaptionsLetterMovesToItsFieldAndAButtonsLetterAnswers) {
  SKIP_WITHOUT_ACCESSIBLE_DESKTOP();
  AccessibleSession session(PromptingSession());
  DesktopUserSession& user = session.user;
  ASSERT_NO_FATAL_FAILURE(WaitForSignInPrompt(user));
  // The prompt's letters, chosen as the dialog chooses them: its captions,
  // then its buttons.
  const std::vector<std::string> marked = gtk::MarkMnemonics(
      {alert_appearance::kUserNamePlaceholder, alert_appearance::kPasswordPlaceholder, rtext::kCancel,
       rtext::kCredentialOk});
  const char password = gtk::MnemonicOf(marked[1]);
  const char signIn = gtk::MnemonicOf(marked[3]);
  ASSERT_NE(password, '\0');
  ASSERT_NE(signIn, '\0');
  // The keyboard starts in the password field; Shift+Tab takes it back to
  // the user name. Alt and the password caption's letter moves it into the
  // password field again (else the password would end up in the user
  // name), and Alt and the sign-in button's letter signs in.
  user.Key("shift+Tab");
  user.Key(std::string("alt+") + password);
  user.Type(user.Password());
  user.Key(std::string("alt+") + signIn);
  ASSERT_TRUE(user.WaitForScreen(DesktopShown, kWait)) << "not signed in\n" << user.Transcript();
  // The host tells of the sign-in once the session has ended.
  user.CloseWindow();
  EXPECT_EQ(user.WaitForKorviExit(kWait), 0) << user.Transcript();
  EXPECT_TRUE(user.WaitForHostLine("viewer signed in", kWait)) << user.Transcript();
  EXPECT_TRUE(user.WaitForHostLine("session ended cleanly", kWait)) << user.Transcript();
}

TEST(DesktopDialogs, EscapeCancelsTheSignInPromptAndTheWindowGoesOn) {
  SKIP_WITHOUT_ACCESSIBLE_DESKTOP();
  AccessibleSession session(PromptingSession());
  DesktopUserSession& user = session.user;
  ASSERT_TRUE(user.WaitForWindow(kStartWait)) << user.Transcript();
  ASSERT_TRUE(user.WaitForKorviLine("alert: Sign in", kWait)) << user.Transcript();
  ASSERT_TRUE(FindAccessible("password text", "Password", kWait)) << user.Transcript();
  // A dialog shown to assistive technology may take the keyboard a moment later.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // A typed password does not count: Escape cancels the prompt, the host's
  // screen closes (the window is back at its lists, titled by itself) and
  // the host never heard from the viewer.
  user.Type(user.Password());
  user.Key("Escape");
  EXPECT_TRUE(WaitUntil([&] { return user.WindowTitle() == desktop_text::kWindowTitle; }, kWait))
      << user.WindowTitle() << "\n" << user.Transcript();
  EXPECT_FALSE(DesktopShown(user.Screenshot()));
  for (const std::string& line : user.HostLines()) EXPECT_EQ(line.find("client"), std::string::npos) << line;
  user.CloseWindow();
  EXPECT_EQ(user.WaitForKorviExit(kWait), 0) << user.Transcript();
}

// openssl's own TLS server on a loopback port of its choosing, with a
// self-signed certificate made for the test: a peer whose certificate
// nothing trusts and that speaks no remote-control protocol.
class OpenSslServer {
 public:
  explicit OpenSslServer(const std::filesystem::path& folder) {
    const std::string cert = (folder / "cert.pem").string();
    const std::string key = (folder / "key.pem").string();
    ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                          "subjectAltName=IP:127.0.0.1"},
                         /*mergeStderr=*/true);
    while (!openssl.ReadLine().empty()) {
    }
    if (openssl.WaitForExit() != 0) throw std::runtime_error("openssl did not make the certificate");
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"openssl", "s_server", "-www", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key},
        /*mergeStderr=*/true);
    constexpr std::string_view kAccept = "ACCEPT 127.0.0.1:";
    for (std::string line = server_->ReadLine(); !line.empty(); line = server_->ReadLine()) {
      if (line.starts_with(kAccept)) {
        port_ = std::stoi(line.substr(kAccept.size()));
        break;
      }
    }
    if (port_ <= 0) throw std::runtime_error("openssl s_server did not say its port");
  }
  int Port() const { return port_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  int port_ = 0;
};

// Clicks the centre of a widget found in the accessibility tree, inside the
// dialog window of that title (the tree gives places in the widget's own window).
void ClickInDialog(DesktopUserSession& user, const std::string& title, const AccessibleBox& box) {
  const auto windows = user.Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
  ASSERT_FALSE(windows.empty()) << "no window titled " << title;
  const auto [x, y] = box.Centre();
  user.Xdotool({"mousemove", "--window", windows.front(), std::to_string(x), std::to_string(y), "click", "1"});
}

TEST(DesktopDialogs, AnUntrustedCertificateIsAskedInADialogAndTrustedOnlyWhenTheUserSaysSo) {
  SKIP_WITHOUT_ACCESSIBLE_DESKTOP();
  if (!ChildProcess::Available("openssl")) GTEST_SKIP() << "openssl is not installed";
  testing::TempFolder folder;
  OpenSslServer server(folder.Path());
  DesktopUserOptions options;
  options.accessible = true;
  options.passLink = false;
  options.startKorvi = false;
  AccessibleSession session(options, {"korvi://open?host=127.0.0.1&protocol=tls|" + std::to_string(server.Port()) +
                                      "&target=pc&username=ann&password=x"});
  DesktopUserSession& user = session.user;
  ASSERT_TRUE(user.WaitForWindow(kStartWait)) << user.Transcript();

  // The question, found by its role and name; its default is the safe
  // answer, so only a deliberate click trusts the certificate.
  const std::string title(rtext::kCertificateTitle);
  ASSERT_TRUE(user.WaitForKorviLine("alert: " + title, kWait)) << user.Transcript();
  EXPECT_TRUE(FindAccessible("label", title, kWait)) << user.Transcript();
  ASSERT_TRUE(FindAccessible("push button", std::string(rtext::kCancel), kWait)) << user.Transcript();
  const auto trust = FindAccessible("push button", std::string(rtext::kCertificateAccept), kWait);
  ASSERT_TRUE(trust) << user.Transcript();
  ClickInDialog(user, title, *trust);

  // Trusted, the connection gets past the certificate to a server that
  // speaks no remote control: an error, not the question again.
  ASSERT_TRUE(user.WaitForKorviLine("alert: Error", kWait)) << user.Transcript();
  int asked = 0;
  for (const std::string& line : user.KorviLines()) asked += line.find("alert: " + title) != std::string::npos;
  EXPECT_EQ(asked, 1) << user.Transcript();
  // The error's single button answers Enter; the window lives on.
  ASSERT_TRUE(FindAccessible("push button", std::string(rtext::kOk), kWait)) << user.Transcript();
  user.Key("Return");
  EXPECT_TRUE(WaitUntil([&] { return user.WindowTitle() == desktop_text::kWindowTitle; }, kWait))
      << user.WindowTitle() << "\n" << user.Transcript();
  user.CloseWindow();
  EXPECT_EQ(user.WaitForKorviExit(kWait), 0) << user.Transcript();
}

}  // namespace
}  // namespace korvi
