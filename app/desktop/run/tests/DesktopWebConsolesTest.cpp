// The web consoles tab as a person uses it, in the real korvi against a
// loopback web console (console_server.py): the console is added through the
// entry form, checked (through its certificate and sign-in questions where it
// has them), opened, and left again with Back. Widgets are found through the
// accessibility tree by role and name and clicked where they are shown;
// what is asserted is what the console received and what the tree shows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WebViewControl/helpers/WebViewTexts.h"
#include "app/desktop/webconsole/WebConsolePageTexts.h"
#include "app/program/AppRootTexts.h"
#include "app/shell/webconsole/WebConsoleTexts.h"
#include "CommonControls/alert/AlertAppearance.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/desktop/AccessibleWidgets.h"
#include "testsupport/desktop/DesktopUserSession.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;
namespace page = webconsole_page;
namespace text = webconsole_text;

constexpr auto kWait = 60s;

// The loopback console, its port and the lines it prints per request.
class Console {
 public:
  explicit Console(std::vector<std::string> extra) {
    std::vector<std::string> argv{"python3", KORVI_CONSOLE_SERVER};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_ = std::make_unique<ChildProcess>(argv, /*mergeStderr=*/true);
    const std::string first = process_->ReadLine();
    if (first.rfind("port ", 0) == 0) port_ = first.substr(5);
    lines_ = std::make_unique<ProgramLines>(*process_);
  }
  const std::string& Port() const { return port_; }
  int Count(const std::string& part) const {
    int n = 0;
    for (const auto& line : lines_->Lines()) n += line.find(part) != std::string::npos;
    return n;
  }
  bool WaitFor(const std::string& part) const { return lines_->WaitFor(part, kWait); }
  // Waits until more than `count` lines hold part.
  bool WaitForMore(const std::string& part, int count) const {
    for (const auto deadline = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < deadline;) {
      if (Count(part) > count) return true;
      std::this_thread::sleep_for(100ms);
    }
    return Count(part) > count;
  }
  std::string Lines() const {
    std::string all;
    for (const auto& line : lines_->Lines()) all += line + "\n";
    return all;
  }

 private:
  std::unique_ptr<ChildProcess> process_;
  std::unique_ptr<ProgramLines> lines_;
  std::string port_;
};

class DesktopWebConsolesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
    if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
    if (!ChildProcess::Available("python3")) GTEST_SKIP() << "python3 is not installed";
    DesktopUserOptions options;
    options.passLink = false;
    options.accessible = true;
    options.startKorvi = false;
    user_ = std::make_unique<DesktopUserSession>(KORVI_PROGRAM, KORVI_TESTHOST, options);
    // The bus after the session: the accessibility bus it starts then keeps
    // its socket in the session's own folders, not in one another test
    // running at the same time could share.
    bus_ = std::make_unique<AccessibilityBus>();
    user_->StartKorvi();
    ASSERT_TRUE(user_->WaitForWindow(kWait)) << user_->Transcript();
    user_->Key("alt+" + std::to_string(app_root_text::kWebConsolesTab + 1));
    ASSERT_TRUE(Shown("push button", page::kAddName)) << "the web consoles page is not shown\n" << user_->Transcript();
  }
  void TearDown() override {
    if (!user_) return;
    // A test may have closed the window itself.
    if (!user_->WaitForKorviExit(0ms)) user_->CloseWindow();
    EXPECT_TRUE(user_->WaitForKorviExit(kWait).has_value()) << user_->Transcript();
    bus_.reset();
    user_.reset();
  }

  bool Shown(const std::string& role, const std::string& name) { return FindAccessible(role, name, kWait).has_value(); }
  // Whether the widget is gone from what is shown, looked at until it is.
  bool Gone(const std::string& role, const std::string& name) {
    for (const auto deadline = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < deadline;) {
      if (!FindAccessible(role, name, 0ms)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // Clicks the widget of this role and name where it is shown.
  void LinkOpensItsSession(const std::string& consoleVersion, const std::string& address);

  void Press(const std::string& role, const std::string& name) {
    const auto box = FindAccessible(role, name, kWait);
    ASSERT_TRUE(box) << role << " \"" << name << "\" is not shown\n" << user_->Transcript();
    const auto [x, y] = box->Centre();
    user_->Click(x, y);
  }
  // Clicks into the field and types text over what it held.
  void Fill(const std::string& name, const std::string& value) {
    Press("text", name);
    user_->Key("ctrl+a");
    user_->Type(value);
  }

  // Adds a console through the Add button and the entry form, as a user
  // does, and saves it (which starts the check) with Save, or with Enter in
  // the port field.
  void AddConsole(const std::string& name, bool https, const std::string& port, bool enter = false,
                  const std::string& address = "127.0.0.1") {
    Press("push button", page::kAddName);
    ASSERT_TRUE(Shown("text", std::string(text::kNamePlaceholder))) << "the entry form did not open";
    Fill(std::string(text::kNamePlaceholder), name);
    if (!https) Press("push button", std::string(text::kSegmentTitleB));
    Fill(std::string(text::kAddressPlaceholder), address);
    Fill(std::string(text::kPortPlaceholder), port);
    if (enter) {
      user_->Key("Return");
    } else {
      Press("push button", std::string(text::kSaveTitle));
    }
  }

  // A self-signed certificate for 127.0.0.1 and its key, made for this test.
  std::pair<std::string, std::string> MakeCertificate() {
    const std::string cert = (user_->Home() / "console-cert.pem").string();
    const std::string key = (user_->Home() / "console-key.pem").string();
    ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                          "subjectAltName=IP:127.0.0.1"},
                         /*mergeStderr=*/true);
    while (!openssl.ReadLine().empty()) {
    }
    EXPECT_EQ(openssl.WaitForExit(), 0);
    return {cert, key};
  }
  static std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static bool WaitForFile(const std::filesystem::path& file, const std::function<bool(const std::string&)>& seen) {
    for (const auto deadline = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < deadline;) {
      if (seen(FileText(file))) return true;
      std::this_thread::sleep_for(100ms);
    }
    return seen(FileText(file));
  }
  // The top of the console's web page: under the bar that holds Back.
  int32_t PageTop() {
    const auto back = FindAccessible("push button", page::kBackName, kWait);
    if (!back) return 0;
    return back->y + back->height + 2 * page::kRowPadding;
  }

  std::unique_ptr<AccessibilityBus> bus_;
  std::unique_ptr<DesktopUserSession> user_;
};

TEST_F(DesktopWebConsolesTest, AConsoleAddedThroughTheFormOpensAndBackReturnsToTheList) {
  Console console({});
  ASSERT_FALSE(console.Port().empty()) << console.Lines();
  AddConsole("Lab console", false, console.Port(), /*enter=*/true);

  // Enter saved: the check reached the console; the form closed and the
  // list names it with its address.
  ASSERT_TRUE(console.WaitFor("GET / ")) << console.Lines() << user_->Transcript();
  ASSERT_TRUE(Gone("text", std::string(text::kNamePlaceholder))) << "the entry form stayed open";
  ASSERT_TRUE(Shown("label", "Lab console")) << user_->Transcript();
  EXPECT_TRUE(Shown("label", "http://127.0.0.1:" + console.Port()));
  const int checked = console.Count("GET / ");

  // A click on the row opens the console: its page is asked for, under the
  // bar with Back, Reload and Stop.
  Press("label", "Lab console");
  ASSERT_TRUE(Shown("push button", page::kBackName)) << user_->Transcript();
  EXPECT_TRUE(console.WaitForMore("GET / ", checked)) << console.Lines();
  EXPECT_TRUE(Shown("push button", page::kReloadName));
  EXPECT_TRUE(Shown("push button", page::kStopName));
  EXPECT_TRUE(Gone("push button", page::kAddName)) << "the list is still shown over the console";

  // Back returns to the list, which still names the console.
  Press("push button", page::kBackName);
  EXPECT_TRUE(Shown("push button", page::kAddName)) << user_->Transcript();
  EXPECT_TRUE(Shown("label", "Lab console"));
  EXPECT_TRUE(Gone("push button", page::kBackName));
}

TEST_F(DesktopWebConsolesTest, AnAddressThatIsNoConsoleIsToldAndTheFormStaysUntilCancelled) {
  // A port nothing listens on: the check fails and says so; nothing is listed.
  std::string port;
  {
    Console gone({});
    port = gone.Port();
  }
  AddConsole("Nowhere", false, port);
  const auto message = FindAccessible("push button", std::string(text::kAlertDismiss), kWait);
  ASSERT_TRUE(message) << "no message\n" << user_->Transcript();
  const auto [x, y] = message->Centre();
  user_->Click(x, y);
  EXPECT_TRUE(Shown("text", std::string(text::kNamePlaceholder))) << "the form did not stay";
  user_->Key("Escape");
  EXPECT_TRUE(Gone("text", std::string(text::kNamePlaceholder))) << "Escape did not cancel the form";
  EXPECT_TRUE(Gone("label", "Nowhere"));
}

TEST_F(DesktopWebConsolesTest, ASelfSignedSignInConsoleIsAddedThroughItsCertificateAndSignInPrompts) {
  if (!ChildProcess::Available("openssl")) GTEST_SKIP() << "openssl is not installed";
  const auto [cert, key] = MakeCertificate();
  Console console({"--tls", cert, key, "--basic", "user:secret"});
  ASSERT_FALSE(console.Port().empty()) << console.Lines();
  AddConsole("Lab console", true, console.Port());

  // The check meets a certificate nothing trusts: the user is asked, and
  // until then no request reached the console.
  ASSERT_TRUE(Shown("push button", webview_text::kAcceptTitle)) << "no certificate prompt\n" << user_->Transcript();
  EXPECT_EQ(console.Count("GET "), 0) << console.Lines();
  Press("push button", webview_text::kAcceptTitle);

  // The console asks to sign in: the sign-in prompt.
  ASSERT_TRUE(Shown("text", alert_appearance::kUserNamePlaceholder)) << "no sign-in prompt\n" << console.Lines();
  EXPECT_EQ(console.Count("GET / user=-"), 1) << console.Lines();
  EXPECT_EQ(console.Count("GET / user=user"), 0) << console.Lines();
  Fill(alert_appearance::kUserNamePlaceholder, "user");
  Press("password text", alert_appearance::kPasswordPlaceholder);
  user_->Type("secret");
  Press("push button", webview_text::kDismissTitle);

  // The console is saved and listed; opened, it shows its page without
  // asking again: the same certificate, the sign-in of this run.
  ASSERT_TRUE(Shown("label", "Lab console")) << "the console was not saved\n" << console.Lines();
  EXPECT_EQ(console.Count("GET / user=user"), 1) << console.Lines();
  Press("label", "Lab console");
  EXPECT_TRUE(console.WaitForMore("GET / user=user", 1)) << console.Lines();
  EXPECT_TRUE(Shown("push button", page::kBackName));
  EXPECT_FALSE(FindAccessible("push button", webview_text::kAcceptTitle, 0ms)) << "asked about the certificate again";
  EXPECT_FALSE(FindAccessible("text", alert_appearance::kUserNamePlaceholder, 0ms)) << "asked to sign in again";
}

TEST_F(DesktopWebConsolesTest, ALoginFormIsFilledOnTheNextVisitOnceTheUserSavedItsPassword) {
  Console console({"--form"});
  ASSERT_FALSE(console.Port().empty()) << console.Lines();
  AddConsole("Form console", false, console.Port());
  ASSERT_TRUE(Shown("label", "Form console")) << "the console was not saved\n" << console.Lines();
  Press("label", "Form console");

  // The login form (console_server.py): the user-name field, the password
  // field and the button, each a block 120 pixels high from the page's top;
  // the field is red, which only the page's picture tells.
  ASSERT_TRUE(console.WaitFor("GET /console/login")) << console.Lines();
  const int32_t top = PageTop();
  ASSERT_GT(top, 0);
  const auto window = user_->WindowGeometry();
  const auto userFieldShown = [&](const graphics::Image& screen) {
    int red = 0;
    for (int32_t x = 0; x < window.width; ++x) {
      const auto p = screen.PixelAt(x, top + 60);
      red += p.Red > 240 && p.Green < 20 && p.Blue < 20;
    }
    return red > window.width * 9 / 10;
  };
  ASSERT_TRUE(user_->WaitForScreen(userFieldShown, kWait)) << "the login form is not shown\n" << console.Lines();
  user_->Click(window.width / 2, top + 60);
  user_->Type("ann");
  user_->Key("Tab");
  user_->Type("p4 ss");
  user_->Key("Return");
  ASSERT_TRUE(console.WaitFor("POST /console/login username=ann password=p4 ss")) << console.Lines();

  // The question whether to keep the password: nothing is kept before the
  // user says Save.
  const std::filesystem::path file = user_->Home() / ".local/share/korvi" / CredentialStorage::kFileName;
  std::string secret;  // the file keeps its texts as hex digits
  for (unsigned char c : std::string("p4 ss")) {
    constexpr char kDigits[] = "0123456789abcdef";
    secret += kDigits[c >> 4];
    secret += kDigits[c & 15];
  }
  ASSERT_TRUE(Shown("push button", webview_text::kSaveFormConfirm)) << "no Save password prompt\n" << user_->Transcript();
  EXPECT_EQ(FileText(file).find(secret), std::string::npos) << "kept before the user agreed";
  Press("push button", webview_text::kSaveFormConfirm);
  ASSERT_TRUE(WaitForFile(file, [&](const std::string& text) { return text.find(secret) != std::string::npos; }))
      << "the password was not kept";

  // Signing out (the page's top block) leads to the login form again, which
  // comes filled and is sent with the saved user name and password by
  // itself, as the forms sign-in setting has it by default.
  const int logins = console.Count("GET /console/login");
  user_->Click(window.width / 2, top + 60);
  ASSERT_TRUE(console.WaitForMore("GET /console/login", logins)) << console.Lines();
  EXPECT_TRUE(console.WaitForMore("POST /console/login username=ann password=p4 ss", 1)) << console.Lines();
  EXPECT_EQ(console.Count("POST "), 2) << console.Lines();
}

// The console's page links the test host with its launch link (password and
// all), as a gateway's console links its hosts; a click on it opens the
// session in the window, which goes on. `address` is the one the user gives
// the console.
void DesktopWebConsolesTest::LinkOpensItsSession(const std::string& consoleVersion, const std::string& address) {
  Console console({"--launch", user_->FullLink(), "--console-version", consoleVersion});
  ASSERT_FALSE(console.Port().empty()) << console.Lines();
  AddConsole("Lab console", false, console.Port(), false, address);
  ASSERT_TRUE(Shown("label", "Lab console")) << "the console was not saved\n" << console.Lines();
  Press("label", "Lab console");
  ASSERT_TRUE(Shown("push button", page::kBackName)) << user_->Transcript();

  // The link (console_server.py): a blue block 120 pixels high at the page's
  // top. The web page's own widgets are not in the accessibility tree this
  // toolkit gives, so the block is found by its colour.
  const int32_t top = PageTop();
  ASSERT_GT(top, 0);
  const auto window = user_->WindowGeometry();
  const auto linkShown = [&](const graphics::Image& screen) {
    int blue = 0;
    for (int32_t x = 0; x < window.width; ++x) {
      const auto p = screen.PixelAt(x, top + 60);
      blue += p.Red < 20 && p.Green < 20 && p.Blue > 200;
    }
    return blue > window.width * 9 / 10;
  };
  ASSERT_TRUE(user_->WaitForScreen(linkShown, kWait)) << "the console's page is not shown\n" << console.Lines();

  // A click on the link starts that host's session: the window shows it,
  // titled by it.
  user_->Click(window.width / 2, top + 60);
  const std::string title = user_->User() + " on 127.0.0.1";
  for (const auto deadline = std::chrono::steady_clock::now() + kWait;
       std::chrono::steady_clock::now() < deadline && user_->WindowTitle().find(title) == std::string::npos;)
    std::this_thread::sleep_for(100ms);
  ASSERT_NE(user_->WindowTitle().find(title), std::string::npos) << user_->WindowTitle() << "\n" << user_->Transcript();
  // No failure was put to the user, and the program goes on.
  EXPECT_FALSE(FindAccessible("push button", webview_text::kDismissTitle, 0ms)) << "a failure was shown";
  EXPECT_FALSE(user_->WaitForKorviExit(0ms).has_value()) << user_->Transcript();

  // Closed, the program ends the session in order; the host tells that the
  // viewer signed in with the link's user and password.
  user_->CloseWindow();
  EXPECT_EQ(user_->WaitForKorviExit(kWait), 0) << user_->Transcript();
  EXPECT_TRUE(user_->WaitForHostLine("viewer signed in", kWait)) << user_->Transcript();
  EXPECT_TRUE(user_->WaitForHostLine("session ended cleanly", kWait)) << user_->Transcript();
}

TEST_F(DesktopWebConsolesTest, ALinkOfTheAppOnAConsolesPageOpensItsSessionAndTheWindowGoesOn) {
  LinkOpensItsSession("10", "127.0.0.1");
}

// An older console hands a link to another host to the system, which gives a
// link of this program's scheme to the running program itself.
TEST_F(DesktopWebConsolesTest, AnOlderConsolesLinkToAnotherHostReachesTheProgramThroughTheSystem) {
  LinkOpensItsSession("9", "localhost");
}

}  // namespace
}  // namespace korvi
