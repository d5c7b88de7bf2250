// The web console's screen on the real web engine, under a private display:
// the engine's sign-in and certificate requests reach the screen's prompts,
// and the user's answer reaches the engine.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "WebViewControl/helpers/WebRequestHelpers.h"
#include "WebViewControl/view/KorviWebViewController.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/appdata/AppDataFolder.h"
#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "app/desktop/webengine/WebKitWebView.h"
#include "testsupport/desktop/TestDisplay.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TestCertificates.h"
#include "testsupport/TlsTestServer.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;
using gtk::RunGtkUntil;
using Prompt = KorviWebViewController::PromptKind;

// One screen of the console on the engine, shown in a toolkit window.
class EngineConsole {
 public:
  explicit EngineConsole(const std::string& home) {
    OverrideAppDataFolder(folder_.Path());
    gtk::WebKitWebView::InstallAsFactory();
    window_->SetRootViewController(navigation_);
    window_->MakeKeyAndVisible();
    screen = std::make_shared<KorviWebViewController>(home, "10");
    navigation_->Push(screen, false);
    bridge_.RunNow();
    auto* engine = dynamic_cast<gtk::WebKitWebView*>(screen->WebView());
    if (engine == nullptr) throw std::logic_error("the console's web view is not the engine's");
    gtk_window_set_child(GTK_WINDOW(shown_), engine->NativeWidget());
    gtk_window_present(GTK_WINDOW(shown_));
  }
  ~EngineConsole() {
    navigation_->PopToRoot(false);
    bridge_.RunNow();
    gtk_window_destroy(GTK_WINDOW(shown_));
    screen.reset();
    RunGtkUntil([] { return false; }, 100ms);
    ui::WebView::SetFactory({});
    OverrideAppDataFolder(std::nullopt);
  }

  bool Prompted(Prompt kind) const { return screen->CurrentAlert() != nullptr && screen->CurrentPromptKind() == kind; }
  bool OnStack() const {
    for (const auto& c : navigation_->Stack()) {
      if (c == screen) return true;
    }
    return false;
  }
  // What the screen shows, for a failure's message.
  std::string State() const {
    std::string out = OnStack() ? "on the stack" : "closed";
    out += ", loading state " + std::to_string(screen->GetLoadingState());
    if (auto* alert = screen->CurrentAlert()) {
      out += ", prompt " + std::to_string(static_cast<int>(screen->CurrentPromptKind())) + " \"" +
             alert->Message().value_or("") + "\"";
    }
    return out + ", url " + screen->WebView()->Url();
  }
  std::string PageText() {
    std::optional<ui::ScriptResult> result;
    screen->WebView()->EvaluateJavaScript("document.body ? document.body.textContent : ''",
                                          [&](const ui::ScriptResult& r) { result = r; });
    if (!RunGtkUntil([&] { return result.has_value(); }, 30s)) return "(no answer)";
    return result->value;
  }

  std::shared_ptr<KorviWebViewController> screen;

 private:
  testing::TempFolder folder_;
  ui::MainLoop loop_;
  gtk::GtkMainLoopBridge bridge_{loop_};
  std::shared_ptr<ui::NavigationController> navigation_ =
      std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
  std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
  GtkWidget* shown_ = gtk_window_new();
};

// What the user answers the prompt with. Each answer runs in a process of
// its own, so every case meets a fresh engine.
struct Answer {
  const char* what;
  int32_t button;
};
void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.what; }

class WebConsoleSignIn : public ::testing::TestWithParam<Answer> {};
class WebConsoleCertificate : public ::testing::TestWithParam<Answer> {};

TEST_P(WebConsoleSignIn, ThePromptAnswersTheEnginesRequest) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  gtk::SharedTestDisplay();
  const Answer c = GetParam();
  testing::LoopbackHttpServer server(&testing::LoopbackHttpServer::BasicSignInPage);
  EngineConsole console(server.Url("/console"));
  ASSERT_TRUE(RunGtkUntil([&] { return console.Prompted(Prompt::Credential); }, 60s)) << console.State();
  console.screen->CurrentAlert()->SetUserName("user");
  console.screen->CurrentAlert()->SetPassword("secret");
  console.screen->CurrentAlert()->DismissWithButtonIndex(c.button);
  if (c.button == 1) {
    ASSERT_TRUE(RunGtkUntil(
        [&] {
          return console.screen->GetLoadingState() == KorviWebViewController::kIdle &&
                 !console.screen->WebView()->IsLoading();
        },
        60s))
        << console.State();
    EXPECT_EQ(console.PageText(), "in");
    EXPECT_TRUE(console.OnStack());
  } else {
    // The user declined to sign in: the screen closes, and no credential left.
    ASSERT_TRUE(RunGtkUntil([&] { return !console.OnStack(); }, 60s)) << console.State();
    for (const auto& request : server.Requests()) EXPECT_EQ(request.Header("Authorization"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, WebConsoleSignIn, ::testing::Values(Answer{"signed in", 1}, Answer{"cancelled", 0}),
                         [](const auto& info) { return info.param.button == 1 ? "SignedIn" : "Cancelled"; });

TEST_P(WebConsoleCertificate, AnUntrustedCertificateIsTrustedOnlyOnTheUsersYes) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  gtk::SharedTestDisplay();
  const Answer c = GetParam();
  TlsTestServer server(TestCertificates::SelfSigned({"korvi test", {}, {"127.0.0.1"}}));
  EngineConsole console("https://127.0.0.1:" + std::to_string(server.Port()) + "/console");
  ASSERT_TRUE(RunGtkUntil([&] { return console.Prompted(Prompt::RecoverableCertificate); }, 60s)) << console.State();
  EXPECT_EQ(server.Handshakes(), 0) << server.FailedHandshakes() << " failed handshakes";
  console.screen->CurrentAlert()->DismissWithButtonIndex(c.button);
  if (c.button == 1) {
    // The page is asked for again, and the handshake now completes.
    ASSERT_TRUE(RunGtkUntil([&] { return server.Handshakes() > 0; }, 60s)) << console.State();
  } else {
    ASSERT_TRUE(RunGtkUntil([&] { return !console.OnStack(); }, 60s)) << console.State();
    EXPECT_EQ(server.Handshakes(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, WebConsoleCertificate, ::testing::Values(Answer{"declined", 0}, Answer{"accepted", 1}),
                         [](const auto& info) { return info.param.button == 1 ? "Accepted" : "Declined"; });

// A certificate the user accepted for a console on one port of a host is
// asked about again for a console on another port of that host, which
// serves the very same certificate; until then nothing of that page shows.
// The servers serve each connection on a thread of its own, so a connection
// the engine holds open keeps no other waiting.
TEST(WebConsoleCertificatePorts, TheSameCertificateOnAnotherPortIsAskedAboutAgain) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  gtk::SharedTestDisplay();
  constexpr std::string_view kPage = "the console's page";
  TlsTestServer::Options page;
  page.httpResponse = testing::LoopbackHttpServer::Reply("HTTP/1.1 200 OK\r\nContent-Type: text/html",
                                                         "<p>" + std::string(kPage) + "</p>");
  const TestIdentity identity = TestCertificates::SelfSigned({"korvi test", {}, {"127.0.0.1"}});
  TlsTestServer first(identity, page);
  TlsTestServer second(identity, page);
  const auto url = [](const TlsTestServer& server) {
    return "https://127.0.0.1:" + std::to_string(server.Port()) + "/console";
  };
  {
    EngineConsole console(url(first));
    ASSERT_TRUE(RunGtkUntil([&] { return console.Prompted(Prompt::RecoverableCertificate); }, 60s)) << console.State();
    console.screen->CurrentAlert()->DismissWithButtonIndex(1);
    ASSERT_TRUE(RunGtkUntil([&] { return console.PageText().find(kPage) != std::string::npos; }, 60s))
        << console.State();
  }
  EngineConsole console(url(second));
  ASSERT_TRUE(RunGtkUntil([&] { return console.Prompted(Prompt::RecoverableCertificate); }, 60s)) << console.State();
  EXPECT_EQ(console.PageText().find(kPage), std::string::npos);
  console.screen->CurrentAlert()->DismissWithButtonIndex(0);
  ASSERT_TRUE(RunGtkUntil([&] { return !console.OnStack(); }, 60s)) << console.State();
}

// A console whose pages sit behind its login form: the form posts to the
// login page, which sends the browser on to the console's start page.
std::string FormConsole(const testing::LoopbackHttpRequest& request) {
  constexpr const char* kHtml = "HTTP/1.1 200 OK\r\nContent-Type: text/html";
  if (request.method == "POST") {
    return "HTTP/1.1 303 See Other\r\nLocation: /console/in\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  if (request.target == "/console/in") return testing::LoopbackHttpServer::Reply(kHtml, "<p>in</p>");
  return testing::LoopbackHttpServer::Reply(
      kHtml,
      "<form method=post action=/console/login><input id=\"username\" name=username>"
      "<input id=\"password\" name=password type=password></form>");
}

TEST(WebConsoleLoginForm, ASentPasswordIsKeptOnTheUsersSaveAndFillsTheFormNextTime) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  gtk::SharedTestDisplay();
  testing::LoopbackHttpServer server(&FormConsole);
  EngineConsole console(server.Url("/console/login"));
  const auto idle = [&] {
    return console.screen->GetLoadingState() == KorviWebViewController::kIdle && !console.screen->WebView()->IsLoading();
  };
  ASSERT_TRUE(RunGtkUntil([&] { return idle() && console.screen->Autofill() == KorviWebViewController::AutofillState::Done; }, 60s))
      << console.State();
  EXPECT_TRUE(console.screen->LoginMarkersSeen());
  // The user signs in through the form and agrees to keep the password.
  console.screen->WebView()->EvaluateJavaScript(
      "document.getElementById('username').value='ann';document.getElementById('password').value='p4 ss&';"
      "document.forms[0].submit();",
      {});
  ASSERT_TRUE(RunGtkUntil([&] { return console.Prompted(Prompt::SaveFormCredential); }, 60s)) << console.State();
  const ProtectionSpace space = *WebRequestHelpers::ProtectionSpaceFor(server.Url("/console/in"));
  EXPECT_FALSE(CredentialStorage::Shared().DefaultCredential(space).has_value()) << "kept before the user agreed";
  console.screen->CurrentAlert()->DismissWithButtonIndex(1);
  ASSERT_TRUE(RunGtkUntil([&] { return CredentialStorage::Shared().DefaultCredential(space).has_value(); }, 30s));
  EXPECT_EQ(CredentialStorage::Shared().DefaultCredential(space)->password, "p4 ss&");

  // The next visit of the login page gets the form filled.
  console.screen->WebView()->LoadRequest(server.Url("/console/login"));
  std::string filled;
  ASSERT_TRUE(RunGtkUntil(
      [&] {
        std::optional<ui::ScriptResult> result;
        console.screen->WebView()->EvaluateJavaScript(
            "document.getElementById('username') ? document.getElementById('username').value + '|' + "
            "document.getElementById('password').value : ''",
            [&](const ui::ScriptResult& r) { result = r; });
        if (!RunGtkUntil([&] { return result.has_value(); }, 30s)) return false;
        filled = result->value;
        return filled == "ann|p4 ss&";
      },
      60s))
      << filled << "; " << console.State();
}

}  // namespace
}  // namespace korvi
