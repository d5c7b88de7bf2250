#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "CommonControls/alert/KorviAlertView.h"
#include "WebViewControl/helpers/WebRequestHelpers.h"
#include "WebViewControl/helpers/WebViewTexts.h"
#include "WebViewControl/view/KorviWebViewController.h"
#include "platform/appdata/AppDataFolder.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/http/HttpUrl.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/webview/StandInWebView.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

namespace text = webview_text;
using testing::LoopbackHttpRequest;
using testing::LoopbackHttpServer;
// Upper limit for a wait on the loopback server. RunUntil takes a condition as well, so the full
// time should pass only when a test is failing.
constexpr auto kWait = std::chrono::seconds(20);

// A challenge the test hands to the screen, recording how it was answered.
class FakeChallenge final : public AuthenticationChallenge {
 public:
  // Only a server trust challenge carries a trust object; for other methods Trust() is null. The
  // verify error is what tests vary to get the recoverable or the fatal certificate prompt.
  explicit FakeChallenge(AuthenticationMethod method, int verifyError = 0) : method_(method) {
    if (method == AuthenticationMethod::ServerTrust) trust_ = ServerTrust{"gw.example", verifyError, "test", ""};
  }
  AuthenticationMethod Method() const override { return method_; }
  const std::string& Host() const override { return host_; }
  int32_t Port() const override { return 443; }
  const std::string& Protocol() const override { return protocol_; }
  const std::string& Realm() const override { return realm_; }
  const ServerTrust* Trust() const override { return trust_ ? &*trust_ : nullptr; }
  int PreviousFailureCount() const override { return 0; }
  const std::optional<ChallengeCredential>& ProposedCredential() const override { return proposed_; }
  const std::optional<UrlResponse>& FailureResponse() const override { return failure_; }
  void UseServerTrust() override { answer = "trust"; }
  void UseCredential(const ChallengeCredential& c) override { answer = "credential " + c.user; }
  void ContinueWithoutCredential() override { answer = "without"; }
  void Cancel() override { answer = "cancel"; }
  // The last answer given, empty while the challenge is still open. A second answer would
  // overwrite the first, so this fake cannot show a double answer; EngineAnswers counts calls for
  // that.
  std::string answer;

 private:
  AuthenticationMethod method_;
  std::string host_ = "gw.example";
  std::string protocol_ = "https";
  std::string realm_;
  std::optional<ServerTrust> trust_;
  std::optional<ChallengeCredential> proposed_;
  std::optional<UrlResponse> failure_;
};

class SchemeHandler final : public IUrlSchemeHandler {
 public:
  bool HandleSchemeUrl(const std::string& url) override {
    // Recorded before the throw, so a test can check that the link arrived even when the handler
    // fails.
    links.push_back(url);
    if (fail) throw InvalidOperationError("the link names no web console");
    return true;
  }
  std::vector<std::string> links;
  bool fail = false;
};

// Members are destroyed in reverse order of declaration, so the window and the navigation stack go
// while the main loop still exists and the silent server still stands.
class KorviWebViewControllerTest : public ::testing::Test {
 protected:
  KorviWebViewControllerTest() {
    // The override lasts for one test. The destructor's body clears it before the members go, so
    // it never names a folder that has already been removed.
    OverrideAppDataFolder(folder.Path());
    window->SetRootViewController(navigation);
    window->MakeKeyAndVisible();
  }
  ~KorviWebViewControllerTest() override { OverrideAppDataFolder(std::nullopt); }

  // Pushes without animation and runs the loop until it is idle, after which the web view can be
  // used. Idle does not mean that the page has arrived: a test that needs the page waits for the
  // web view's history as well.
  std::shared_ptr<KorviWebViewController> Open(const std::string& home, const std::string& version) {
    auto screen = std::make_shared<KorviWebViewController>(home, version);
    navigation->Push(screen, false);
    loop.RunUntilIdle();
    return screen;
  }
  // Looks at the direct subviews of the screen's view and returns borrowed pointers, which are
  // good only while that view keeps the alerts. A screen whose view is not loaded has none, and
  // its view is not asked for.
  static std::vector<KorviAlertView*> Alerts(KorviWebViewController& screen) {
    std::vector<KorviAlertView*> found;
    if (!screen.IsViewLoaded()) return found;
    for (const auto& v : screen.GetView().Subviews()) {
      if (auto* alert = dynamic_cast<KorviAlertView*>(v.get())) found.push_back(alert);
    }
    return found;
  }
  bool OnStack(const KorviWebViewController& screen) const {
    for (const auto& c : navigation->Stack()) {
      // Compares addresses, so another screen with the same home address does not count.
      if (c.get() == &screen) return true;
    }
    return false;
  }
  // Needs a screen whose web view is set, since the pointer is dereferenced. The cast to a
  // reference throws std::bad_cast if the screen was given another kind of web view.
  ui::StandInWebView& Web(KorviWebViewController& screen) { return dynamic_cast<ui::StandInWebView&>(*screen.WebView()); }

  testing::TempFolder folder;
  // A console that never answers: its pages stay loading unless a test says otherwise.
  LoopbackHttpServer silent{std::string()};
  // Declaration order matters here: this address needs the server above it, and the navigation
  // controller below needs the root controller.
  const std::string quiet = silent.Url("/");
  ui::MainLoop loop;
  std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::NavigationController> navigation = std::make_shared<ui::NavigationController>(root);
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
};

// The version counts as modern when it is a whole number of at least 10 once outer spaces are
// removed. So " 10 " passes, while "10.5", "abc" and the empty string are treated as an older
// console.
TEST_F(KorviWebViewControllerTest, ModernConsoleFromVersion10) {
  const std::pair<const char*, bool> cases[] = {{"10", true}, {"11", true}, {" 10 ", true}, {"9", false},
                                               {"", false},   {"abc", false}, {"10.5", false}};
  for (const auto& [version, modern] : cases) {
    // Built but not pushed, as the version check needs no view.
    KorviWebViewController screen("http://127.0.0.1:1/", version);
    EXPECT_EQ(screen.IsModernConsole(), modern) << version;
  }
}

TEST_F(KorviWebViewControllerTest, OffHostLinksOpenInTheSystemOnlyForOlderConsoles) {
  KorviWebViewController older("http://gw.example/console/", "9");
  KorviWebViewController modern("http://gw.example/console/", "10");
  // The application object is shared by the whole process and may already hold addresses from
  // other tests, so the checks compare with this count instead of with zero.
  const std::size_t opened = ui::Application::Shared().OpenedUrls().size();
  ui::WebRequest away{"http://other.example/page", "GET", "", {}};
  EXPECT_FALSE(older.ShouldStartLoad(away, ui::WebNavigationType::LinkActivated));
  ASSERT_EQ(ui::Application::Shared().OpenedUrls().size(), opened + 1);
  EXPECT_EQ(ui::Application::Shared().OpenedUrls().back(), away.url);
  EXPECT_TRUE(modern.ShouldStartLoad(away, ui::WebNavigationType::LinkActivated));
  // Still one more than at the start: that one is the older console's link, and the modern console
  // added nothing.
  EXPECT_EQ(ui::Application::Shared().OpenedUrls().size(), opened + 1);
  // The console's own host, any case: loads inside, and is where Reload goes.
  EXPECT_TRUE(older.ShouldStartLoad({"http://GW.example/console/page", "GET", "", {}}, ui::WebNavigationType::Other));
  EXPECT_EQ(older.CurrentUrl(), "http://GW.example/console/page");
  // An address with the reset text may load, but it is not remembered as the current one.
  // CurrentUrl goes back to the home address, so a later reload does not repeat the reset.
  EXPECT_TRUE(older.ShouldStartLoad({"http://gw.example" + std::string(text::kResetText), "GET", "", {}},
                                    ui::WebNavigationType::Other));
  EXPECT_EQ(older.CurrentUrl(), older.HomeUrl());
}

TEST_F(KorviWebViewControllerTest, LoginPostIsKeptAsTheFormCredential) {
  KorviWebViewController screen("http://gw.example/", "9");
  // The space in the password shows that the body is decoded again: what is kept must be "p w" and
  // not its encoded form.
  const std::string body = WebRequestHelpers::BuildQueryString(
      {{std::string(text::kUserNameField), "ann"}, {std::string(text::kPasswordField), "p w"}});
  screen.ShouldStartLoad({"http://gw.example" + std::string(text::kOlderLoginPath), "POST", body, {}},
                         ui::WebNavigationType::FormSubmitted);
  ASSERT_TRUE(screen.PendingFormCredential().has_value());
  EXPECT_EQ(screen.PendingFormCredential()->user, "ann");
  EXPECT_EQ(screen.PendingFormCredential()->password, "p w");
  KorviWebViewController other("http://gw.example/", "9");
  // A body without the password field leaves nothing behind, not even the user name.
  other.ShouldStartLoad({"http://gw.example" + std::string(text::kOlderLoginPath), "POST", "username=ann", {}},
                        ui::WebNavigationType::FormSubmitted);
  EXPECT_FALSE(other.PendingFormCredential().has_value());
}

// One row of the failure table. The optional before step puts the screen in the state the failure
// is meant to meet. The alert flag is checked right after the failure, popped only once a shown
// alert has been dismissed.
struct FailureCase {
  const char* what;
  ui::WebError error;
  std::function<void(KorviWebViewController&, SchemeHandler&)> before;
  bool alert;
  bool popped;
};

TEST_F(KorviWebViewControllerTest, EachLoadFailureBranch) {
  // Button 0 of the recoverable prompt declines the certificate, which the screen remembers until
  // the load failure that follows. The resolver is an empty protocol object and not null, because
  // a null one stands for the web engine's own request.
  auto decline = [](KorviWebViewController& s, SchemeHandler&) {
    auto challenge = std::make_shared<FakeChallenge>(AuthenticationMethod::ServerTrust,
                                                     X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    s.HandleServerTrustChallenge(std::make_shared<KorviHTTPProtocol>(UrlRequest{}, nullptr), challenge);
    // A failed ASSERT inside a lambda leaves only the lambda, so the loop below would still go on
    // with this case.
    ASSERT_EQ(s.CurrentPromptKind(), KorviWebViewController::PromptKind::RecoverableCertificate);
    s.CurrentAlert()->DismissWithButtonIndex(0);
  };
  // Leaves the screen as it is after the user cancelled an HTTP sign-in, so the cancelled
  // authentication that follows needs no alert.
  auto cancelCredential = [](KorviWebViewController& s, SchemeHandler&) {
    s.HandleCredentialChallenge(std::make_shared<KorviHTTPProtocol>(UrlRequest{}, nullptr),
                                std::make_shared<FakeChallenge>(AuthenticationMethod::HttpBasic));
    s.CurrentAlert()->DismissWithButtonIndex(0);
  };
  const std::string url = ui::web_error::kUrlDomain;
  // The outcomes fall into four groups. A scheme link keeps the screen, with an alert only if its
  // handler throws. A refusal the user has just made closes the screen without an alert. An
  // interrupted frame or a cancelled load changes nothing the user sees. The remaining failures
  // show an alert and close the screen when it is dismissed.
  const FailureCase cases[] = {
      {"scheme link", {url, url_error::kUnsupportedUrl, "unsupported", "korvi://open?host=h"}, nullptr, false, false},
      {"scheme link, handler fails", {url, url_error::kUnsupportedUrl, "unsupported", "korvi://open"},
       [](KorviWebViewController&, SchemeHandler& h) { h.fail = true; }, true, false},
      {"declined certificate", {url, url_error::kServerCertificateUntrusted, "untrusted", ""}, decline, false, true},
      {"untrusted, not declined", {url, url_error::kServerCertificateUntrusted, "untrusted", ""}, nullptr, true, true},
      {"cancelled credential", {url, url_error::kUserCancelledAuthentication, "cancelled", ""}, cancelCredential, false,
       true},
      {"interrupted frame", {ui::web_error::kWebKitDomain, 102, ui::web_error::kFrameLoadInterruptedText, ""}, nullptr,
       false, false},
      {"cancelled load", {url, url_error::kCancelled, "cancelled", ""}, nullptr, false, false},
      {"other failure", {url, url_error::kCannotConnectToHost, "cannot connect", ""}, nullptr, true, true},
  };
  for (const auto& c : cases) {
    // Declared before the screen because the screen keeps a plain pointer to it, so the handler
    // must be destroyed later.
    SchemeHandler handler;
    auto screen = Open(quiet, "10");
    screen->RegisterSchemeHandler("korvi", &handler);
    if (c.before) c.before(*screen, handler);
    // Finishes whatever the before step posted, so that the load count taken next covers only what
    // LoadFailed itself starts.
    loop.RunUntilIdle();
    const std::size_t loads = Web(*screen).Requests().size();
    screen->LoadFailed(c.error);
    loop.RunUntilIdle();
    const auto alerts = Alerts(*screen);
    EXPECT_EQ(!alerts.empty(), c.alert) << c.what;
    if (!alerts.empty()) {
      // An error alert closes the screen on dismissal, not when it appears, so the stack is
      // checked only after this.
      alerts.back()->DismissWithButtonIndex(0);
      loop.RunUntilIdle();
    }
    EXPECT_EQ(!OnStack(*screen), c.popped) << c.what;
    if (c.error.code == url_error::kUnsupportedUrl) {
      EXPECT_EQ(handler.links, std::vector<std::string>{c.error.failingUrl}) << c.what;
    }
    // The interrupted frame is recovered quietly by one new load of the home page. If 5 requests
    // were made before the failure, there must be 6 after it, the last one for HomeUrl().
    if (c.error.code == 102) {
      EXPECT_EQ(Web(*screen).Requests().size(), loads + 1) << c.what;
      EXPECT_EQ(Web(*screen).Requests().back(), screen->HomeUrl());
    }
    // In the declined case the flag was set before the failure. It has to be used up by now, or a
    // later, unrelated failure would also pass without an alert.
    EXPECT_FALSE(screen->CertificateDeclined()) << c.what;
    // Removes the screen in the cases that leave it open, so the next case starts from the root
    // alone.
    navigation->PopToRoot(false);
    loop.RunUntilIdle();
  }
}

// A revoked certificate cannot be accepted. Its prompt has one button, and dismissing it continues
// without a credential, where a second challenge would cancel. The declined flag stays off, as the
// user was given no choice to decline.
TEST_F(KorviWebViewControllerTest, FatalCertificatePromptRejectsWithoutDeclining) {
  auto screen = Open(quiet, "10");
  auto challenge = std::make_shared<FakeChallenge>(AuthenticationMethod::ServerTrust, X509_V_ERR_CERT_REVOKED);
  screen->HandleServerTrustChallenge(std::make_shared<KorviHTTPProtocol>(UrlRequest{}, nullptr), challenge);
  ASSERT_EQ(screen->CurrentPromptKind(), KorviWebViewController::PromptKind::FatalCertificate);
  EXPECT_FALSE(screen->CurrentAlert()->OtherButtonTitles().has_value());
  screen->CurrentAlert()->DismissWithButtonIndex(0);
  loop.RunUntilIdle();
  EXPECT_EQ(challenge->answer, "without");
  EXPECT_FALSE(screen->CertificateDeclined());
}

// Only one challenge can be pending. The first must be answered when the second arrives, or its
// request would wait for ever, and its alert must go too, which leaves one alert for the challenge
// still open.
TEST_F(KorviWebViewControllerTest, ASecondChallengeCancelsTheFirst) {
  auto screen = Open(quiet, "10");
  auto first = std::make_shared<FakeChallenge>(AuthenticationMethod::HttpBasic);
  auto second = std::make_shared<FakeChallenge>(AuthenticationMethod::HttpBasic);
  screen->HandleCredentialChallenge(std::make_shared<KorviHTTPProtocol>(UrlRequest{}, nullptr), first);
  screen->HandleCredentialChallenge(std::make_shared<KorviHTTPProtocol>(UrlRequest{}, nullptr), second);
  loop.RunUntilIdle();
  EXPECT_EQ(first->answer, "cancel");
  EXPECT_EQ(second->answer, "");
  EXPECT_EQ(Alerts(*screen).size(), 1u);
}

TEST_F(KorviWebViewControllerTest, CredentialPromptWithEmptyUserNameComesBack) {
  auto screen = Open(quiet, "10");
  auto challenge = std::make_shared<FakeChallenge>(AuthenticationMethod::HttpBasic);
  screen->HandleCredentialChallenge(std::make_shared<KorviHTTPProtocol>(UrlRequest{}, nullptr), challenge);
  // Three spaces are not an empty string, so this also shows that the name is trimmed before it is
  // checked. The sign-in button then brings the prompt back and leaves the challenge unanswered,
  // so the user can try again.
  screen->CurrentAlert()->SetUserName("   ");
  screen->CurrentAlert()->DismissWithButtonIndex(1);
  loop.RunUntilIdle();
  ASSERT_NE(screen->CurrentAlert(), nullptr);
  EXPECT_EQ(screen->CurrentPromptKind(), KorviWebViewController::PromptKind::Credential);
  EXPECT_EQ(challenge->answer, "");
}

// The screen's lifetime decides whether the intercept takes requests for its console: building it
// is enough to add the entry, with no view loaded, and destroying it removes the entry. A leftover
// entry would claim requests for a screen that no longer exists.
TEST_F(KorviWebViewControllerTest, RegistryEntryGoesWithTheScreen) {
  const std::string home = "http://127.0.0.1:1/";
  UrlRequest request;
  request.url = home;
  {
    KorviWebViewController screen(home, "10");
    EXPECT_TRUE(KorviHTTPProtocol::CanInitWithRequest(request));
  }
  EXPECT_FALSE(KorviHTTPProtocol::CanInitWithRequest(request));
}

// A console on loopback: every page is its login form.
std::string LoginPage(const LoopbackHttpRequest&) {
  // The request is ignored, so the home page contains the form as well. What tells the login page
  // apart in these tests is therefore its address.
  return LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "<form><input id=\"username\"><input id=\"password\"></form>");
}

void StoreCredential(const std::string& pageUrl) {
  // The storage key is derived from the page's address, and the optional is dereferenced
  // unchecked, so callers must pass an address that can be parsed.
  CredentialStorage::Shared().SetDefaultCredential({"ann", "s3cret", CredentialPersistence::Permanent},
                                                   *WebRequestHelpers::ProtectionSpaceFor(pageUrl));
}

TEST_F(KorviWebViewControllerTest, LoginFormIsFilledOnceAndNotResubmitted) {
  LoopbackHttpServer server(&LoginPage);
  const std::string login = server.Url(std::string(text::kOlderLoginPath));
  StoreCredential(login);
  auto screen = Open(server.Url("/"), "9");
  screen->FormsAuthAutoLogon = [] { return true; };
  // Both conditions are needed: a web view that has not started yet may also report that it is not
  // loading, and only a history entry shows that a page has arrived.
  ASSERT_TRUE(loop.RunUntil([&] { return !Web(*screen).IsLoading() && !Web(*screen).History().empty(); }, kWait));
  // The home page has the same form fields but not the login address, so nothing was filled.
  EXPECT_EQ(screen->Autofill(), KorviWebViewController::AutofillState::None);
  Web(*screen).ClickLink(login);
  ASSERT_TRUE(loop.RunUntil([&] { return Web(*screen).History().size() == 2 && !Web(*screen).IsLoading(); }, kWait));
  ASSERT_EQ(Web(*screen).Scripts().size(), 1u);
  EXPECT_NE(Web(*screen).Scripts()[0].find("s3cret"), std::string::npos);
  // The script submits the form because FormsAuthAutoLogon returns true; left unset, the setting
  // counts as off.
  EXPECT_NE(Web(*screen).Scripts()[0].find("submit()"), std::string::npos);
  EXPECT_EQ(screen->Autofill(), KorviWebViewController::AutofillState::Done);
  // The stored credential was refused: the login page comes again and is not filled again.
  Web(*screen).ClickLink(login);
  ASSERT_TRUE(loop.RunUntil([&] { return Web(*screen).History().size() == 3 && !Web(*screen).IsLoading(); }, kWait));
  // Still the one script from the first visit. With automatic logon, filling the form again would
  // send the refused password in an endless round.
  EXPECT_EQ(Web(*screen).Scripts().size(), 1u);
  EXPECT_EQ(screen->Autofill(), KorviWebViewController::AutofillState::Done);
}

TEST_F(KorviWebViewControllerTest, SentFormPasswordIsKeptOnlyWhenTheUserAgrees) {
  // The console takes the form and sends the browser on to its start page.
  LoopbackHttpServer server([](const LoopbackHttpRequest& r) {
    // The 303 makes the web view fetch /start with a GET, so the sign-in ends on a page that is
    // not the login page. The question about saving is expected after that.
    if (r.target == text::kOlderLoginPath) {
      return std::string("HTTP/1.1 303 See Other\r\nLocation: /start\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    return LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "<p>in</p>");
  });
  const std::string login = server.Url(std::string(text::kOlderLoginPath));
  const ProtectionSpace space = *WebRequestHelpers::ProtectionSpaceFor(server.Url("/"));
  const std::string body = WebRequestHelpers::BuildQueryString(
      {{std::string(text::kUserNameField), "ann"}, {std::string(text::kPasswordField), "p w"}});
  // The order matters: refusing comes first and must leave the storage empty, because the check
  // before the second answer expects nothing to be kept yet.
  for (const int answer : {0, 1}) {  // Not now, Save
    SCOPED_TRACE(answer);
    auto screen = Open(server.Url("/"), "9");
    ASSERT_TRUE(loop.RunUntil([&] { return !Web(*screen).IsLoading() && !Web(*screen).History().empty(); }, kWait));
    Web(*screen).SubmitForm(login, body);
    ASSERT_TRUE(loop.RunUntil([&] { return screen->CurrentAlert() != nullptr; }, kWait));
    EXPECT_EQ(screen->CurrentPromptKind(), KorviWebViewController::PromptKind::SaveFormCredential);
    EXPECT_FALSE(CredentialStorage::Shared().DefaultCredential(space).has_value()) << "kept before the user agreed";
    screen->CurrentAlert()->DismissWithButtonIndex(answer);
    loop.RunUntilIdle();
    const auto kept = CredentialStorage::Shared().DefaultCredential(space);
    EXPECT_EQ(kept.has_value(), answer == 1);
    if (kept) {
      EXPECT_EQ(kept->password, "p w");
    }
    navigation->Pop(false);
    loop.RunUntilIdle();
  }
}

// A stored password is normally filled in without a question. Once the user has accepted a
// certificate the platform did not trust, the server may not be the one the password was saved
// for, so the screen must ask first.
TEST_F(KorviWebViewControllerTest, AfterAnAcceptedCertificateTheUserIsAskedBeforeTheFormIsFilled) {
  LoopbackHttpServer server(&LoginPage);
  const std::string login = server.Url(std::string(text::kOlderLoginPath));
  StoreCredential(login);
  auto screen = Open(server.Url("/"), "9");
  ASSERT_TRUE(loop.RunUntil([&] { return !Web(*screen).IsLoading() && !Web(*screen).History().empty(); }, kWait));
  auto challenge = std::make_shared<FakeChallenge>(AuthenticationMethod::ServerTrust,
                                                   X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
  screen->HandleServerTrustChallenge(std::make_shared<KorviHTTPProtocol>(UrlRequest{}, nullptr), challenge);
  // Button 1 accepts the certificate, where button 0 would decline it.
  screen->CurrentAlert()->DismissWithButtonIndex(1);
  loop.RunUntilIdle();
  Web(*screen).ClickLink(login);
  ASSERT_TRUE(loop.RunUntil([&] { return Web(*screen).History().size() == 2 && !Web(*screen).IsLoading(); }, kWait));
  // The login page has finished loading and no script has run: the password stays out of the page
  // until the prompt is answered.
  EXPECT_TRUE(Web(*screen).Scripts().empty());
  ASSERT_NE(screen->CurrentAlert(), nullptr);
  EXPECT_EQ(screen->CurrentPromptKind(), KorviWebViewController::PromptKind::FormCredential);
  EXPECT_EQ(screen->CurrentAlert()->UserName(), "ann");
  screen->CurrentAlert()->DismissWithButtonIndex(1);
  loop.RunUntilIdle();
  // Agreeing to the prompt runs the single filling script.
  EXPECT_EQ(Web(*screen).Scripts().size(), 1u);
}

TEST_F(KorviWebViewControllerTest, CookieCaptureClosesTheScreenFoundOrNot) {
  LoopbackHttpServer server([](const LoopbackHttpRequest& r) {
    if (r.target == "/done") {
      return std::string("HTTP/1.1 200 OK\r\nSet-Cookie: token=t0k\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    return LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "");
  });
  for (const char* name : {"token", "missing"}) {
    auto screen = std::make_shared<KorviWebViewController>(server.Url("/"), "10");
    // Capture is set up before the push, so it is in force from the first page. The completion
    // address is given as /DONE while the page visited is /done, which shows that the match
    // ignores case.
    screen->StartCookieCapture(server.Url("/DONE"), name);
    navigation->Push(screen, false);
    loop.RunUntilIdle();
    ASSERT_TRUE(loop.RunUntil([&] { return !Web(*screen).IsLoading() && !Web(*screen).History().empty(); }, kWait));
    Web(*screen).ClickLink(server.Url("/done"));
    // The screen leaves the stack by itself whether or not the cookie was there, so a wrong cookie
    // name cannot keep the user in it. The local pointer keeps the screen alive, so its result can
    // still be read.
    ASSERT_TRUE(loop.RunUntil([&] { return !OnStack(*screen); }, kWait)) << name;
    EXPECT_EQ(screen->CaptureResult().found, std::string(name) == "token") << name;
    if (screen->CaptureResult().found) {
      EXPECT_EQ(screen->CaptureResult().value, "t0k");
    }
  }
}

// The web engine's own certificate and sign-in requests, as the screen's
// navigation delegate gets them: answered through the same prompts.
struct EngineAnswers {
  // Empty until the engine's certificate callback is called, so no answer and a refusal can be
  // told apart. The counter beside it shows a callback that was called twice.
  std::optional<bool> trust;
  int trustCalls = 0;
  // Two levels of optional: the outer one is empty while no answer has come, the inner one is
  // empty when the sign-in was cancelled.
  std::optional<std::optional<ui::WebCredential>> credential;
  int credentialCalls = 0;
  std::function<void(bool)> Decide() {
    // The callback holds a pointer to this object, so an EngineAnswers must outlive any screen or
    // challenge that may still answer it.
    return [this](bool t) {
      ++trustCalls;
      trust = t;
    };
  }
  std::function<void(std::optional<ui::WebCredential>)> Answer() {
    return [this](std::optional<ui::WebCredential> c) {
      ++credentialCalls;
      credential = std::move(c);
    };
  }
};

ui::WebServerTrustChallenge EngineTrust(int verifyError) {
  // The certificate text is no more than a header line, as these tests vary only the verify error.
  return {"https://gw.example:8443/console", "gw.example", 8443, "-----BEGIN CERTIFICATE-----", verifyError, "why"};
}

// The web engine's own sign-in request, as the engine puts it to the screen.
ui::WebCredentialChallenge EngineSignIn(std::string host = "gw.example", int previousFailures = 0) {
  // The proposed user is left unset, so a name found in the prompt must have come from the
  // credential storage.
  ui::WebCredentialChallenge challenge;
  challenge.protocol = "https";
  challenge.host = std::move(host);
  challenge.port = 8443;
  challenge.realm = "console";
  challenge.scheme = "Basic";
  challenge.previousFailureCount = previousFailures;
  return challenge;
}

ProtectionSpace EngineSignInSpace() {
  // Host, port, protocol, realm and method must agree with EngineSignIn, whose "Basic" scheme
  // becomes the HTTP Basic method. If one of them differed, lookups would miss what the prompt
  // saved.
  return {"gw.example", 8443, "https", std::string("console"), text::kMethodHttpBasic};
}

TEST_F(KorviWebViewControllerTest, EngineCertificatesGetTheCertificatePrompt) {
  struct Case {
    const char* what;
    int verifyError;
    KorviWebViewController::PromptKind prompt;
    int32_t button;
    bool trusted;
    bool declined;
  };
  // A missing issuer and a wrong host name can be accepted by the user, while a revoked
  // certificate cannot. The last two rows both refuse trust, but only the user's own choice sets
  // the declined flag.
  const Case cases[] = {
      {"accepted", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, KorviWebViewController::PromptKind::RecoverableCertificate,
       1, true, false},
      {"declined", X509_V_ERR_HOSTNAME_MISMATCH, KorviWebViewController::PromptKind::RecoverableCertificate, 0, false,
       true},
      {"revoked", X509_V_ERR_CERT_REVOKED, KorviWebViewController::PromptKind::FatalCertificate, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineAnswers answers;  // outlives the screen, which answers what is left open
    auto screen = Open(quiet, "10");
    auto delegate = screen->WebView()->NavigationDelegate();
    ASSERT_NE(delegate, nullptr);
    // The true result says that the screen has taken the request and will call the callback later,
    // so the engine must wait for it.
    ASSERT_TRUE(delegate->DecideServerTrust(*screen->WebView(), EngineTrust(c.verifyError), answers.Decide()));
    ASSERT_NE(screen->CurrentAlert(), nullptr);
    EXPECT_EQ(screen->CurrentPromptKind(), c.prompt);
    EXPECT_EQ(answers.trustCalls, 0);  // nothing is trusted before the user answers
    screen->CurrentAlert()->DismissWithButtonIndex(c.button);
    loop.RunUntilIdle();
    EXPECT_EQ(answers.trustCalls, 1);
    EXPECT_EQ(answers.trust, c.trusted);
    EXPECT_EQ(screen->CertificateDeclined(), c.declined);
    navigation->PopToRoot(false);
    loop.RunUntilIdle();
  }
}

TEST_F(KorviWebViewControllerTest, EngineSignInIsAnsweredFromThePromptAndSavedOnlyWhenAsked) {
  struct Case {
    const char* what;
    int32_t button;
    const char* user;
    bool save;
  };
  // The cancelled row leaves the save option on, to show that cancelling saves nothing. The second
  // row has spaces around the name, which must reach the engine as "ann". The third row is the
  // only one that may leave a stored credential.
  const Case cases[] = {{"cancelled", 0, "ann", true}, {"signed in", 1, " ann ", false}, {"signed in, saved", 1, "ann", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The storage is shared, so a credential left by an earlier case would make the saved check
    // pass or fail for the wrong reason.
    CredentialStorage::Shared().RemoveCredential("ann", EngineSignInSpace());
    EngineAnswers answers;
    auto screen = Open(quiet, "10");
    ASSERT_TRUE(screen->WebView()->NavigationDelegate()->ProvideCredential(*screen->WebView(), EngineSignIn(),
                                                                           answers.Answer()));
    ASSERT_NE(screen->CurrentAlert(), nullptr);
    EXPECT_EQ(screen->CurrentPromptKind(), KorviWebViewController::PromptKind::Credential);
    screen->CurrentAlert()->SetUserName(c.user);
    screen->CurrentAlert()->SetPassword("s3cret");
    screen->CurrentAlert()->SetOptionOn(c.save);
    screen->CurrentAlert()->DismissWithButtonIndex(c.button);
    loop.RunUntilIdle();
    // An ASSERT, because the lines below dereference the outer optional, which is empty if no
    // answer came.
    ASSERT_EQ(answers.credentialCalls, 1);
    const auto saved = CredentialStorage::Shared().DefaultCredential(EngineSignInSpace());
    if (c.button == 0) {
      EXPECT_FALSE(answers.credential->has_value());
      EXPECT_TRUE(screen->CredentialCancelled());
      EXPECT_FALSE(saved.has_value());
    } else {
      ASSERT_TRUE(answers.credential->has_value());
      EXPECT_EQ((*answers.credential)->user, "ann");
      EXPECT_EQ((*answers.credential)->password, "s3cret");
      EXPECT_EQ(saved.has_value(), c.save);
    }
    navigation->PopToRoot(false);
    loop.RunUntilIdle();
  }
}

TEST_F(KorviWebViewControllerTest, EngineSignInIsPrefilledWithTheSavedCredential) {
  // A permanently stored credential fills the prompt but is not sent by itself: the alert has to
  // be there, with both fields set.
  CredentialStorage::Shared().SetDefaultCredential({"bob", "pa55", CredentialPersistence::Permanent}, EngineSignInSpace());
  EngineAnswers answers;
  auto screen = Open(quiet, "10");
  screen->WebView()->NavigationDelegate()->ProvideCredential(*screen->WebView(), EngineSignIn(), answers.Answer());
  ASSERT_NE(screen->CurrentAlert(), nullptr);
  EXPECT_EQ(screen->CurrentAlert()->UserName(), "bob");
  EXPECT_EQ(screen->CurrentAlert()->Password(), "pa55");
  // The prompt is still open here. The answers object was declared before the screen, so it is
  // still there for the refusal that follows when the screen goes.
  navigation->PopToRoot(false);
  loop.RunUntilIdle();
}

TEST_F(KorviWebViewControllerTest, EngineSignInAfterARefusalSaysItFailedAndOffersToKeepThePassword) {
  // The first request asks; the engine's next one for the same space comes
  // after the console refused that answer, and the prompt says so.
  const struct {
    int previousFailures;
    std::string_view format;
  } cases[] = {{0, text::kSignInFormat}, {1, text::kSignInFailedFormat}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.previousFailures);
    EngineAnswers answers;
    auto screen = Open(quiet, "10");
    screen->WebView()->NavigationDelegate()->ProvideCredential(*screen->WebView(), EngineSignIn("gw.example", c.previousFailures),
                                                               answers.Answer());
    ASSERT_NE(screen->CurrentAlert(), nullptr);
    const std::string message = screen->CurrentAlert()->Message().value_or("");
    const std::string format(c.format);
    // The formats have a {0} placeholder that the real message replaces, so only the text before
    // it is compared. For a format such as "Sign in to {0}", that is "Sign in to ". This part must
    // differ between the two formats for the check to tell them apart.
    EXPECT_EQ(message.substr(0, format.find("{0}")), format.substr(0, format.find("{0}"))) << message;
    EXPECT_EQ(screen->CurrentAlert()->OptionCaptionText(), text::kKeepSignInCaption);
    // Keeping the password is offered but starts switched off, so nothing is stored unless the
    // user turns it on.
    EXPECT_FALSE(screen->CurrentAlert()->OptionOn());
    navigation->PopToRoot(false);
    loop.RunUntilIdle();
  }
}

TEST_F(KorviWebViewControllerTest, EngineRequestsLeftOpenAreRefusedNotLeftWaiting) {
  EngineAnswers answers;
  {
    auto screen = Open(quiet, "10");
    auto delegate = screen->WebView()->NavigationDelegate();
    delegate->ProvideCredential(*screen->WebView(), EngineSignIn(), answers.Answer());
    // A certificate request replaces the open sign-in, which is cancelled.
    delegate->DecideServerTrust(*screen->WebView(), EngineTrust(X509_V_ERR_CERT_HAS_EXPIRED), answers.Decide());
    loop.RunUntilIdle();
    EXPECT_EQ(answers.credentialCalls, 1);
    EXPECT_FALSE(answers.credential->has_value());
    // The certificate request that replaced the sign-in is itself still open. Only the older
    // request was answered.
    EXPECT_EQ(answers.trustCalls, 0);
    navigation->PopToRoot(false);
    loop.RunUntilIdle();
  }
  loop.RunUntilIdle();
  // The screen went with the certificate still unanswered: it is refused.
  EXPECT_EQ(answers.trustCalls, 1);
  EXPECT_EQ(answers.trust, false);
  // Still one call: the sign-in cancelled earlier is not answered again when the screen goes.
  EXPECT_EQ(answers.credentialCalls, 1);
}

TEST_F(KorviWebViewControllerTest, TheEnginesFirstSignInTakesOnlyAPasswordGivenInThisRun) {
  // The host is the one the loopback server uses for the screen's own home page, and the other
  // fields match EngineSignIn, so the stored credential belongs to the request made below.
  const ProtectionSpace space{"127.0.0.1", 8443, "https", std::string("console"), text::kMethodHttpBasic};
  struct Case {
    const char* name;
    CredentialPersistence kept;
    int previousFailures;
    bool acceptedHere;  // the user accepted an untrusted certificate in this screen's prompt first
    bool asked;
  };
  // Only the first row is answered without a prompt: the password was stored for this session, the
  // console has not refused it, and no untrusted certificate was accepted here. Each of the other
  // rows changes one of these conditions, and that alone must bring the prompt back.
  const Case cases[] = {
      {"given this run", CredentialPersistence::ForSession, 0, false, false},
      {"given this run, refused once", CredentialPersistence::ForSession, 1, false, true},
      {"kept from before", CredentialPersistence::Permanent, 0, false, true},
      {"given this run, certificate accepted here", CredentialPersistence::ForSession, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CredentialStorage::Shared().SetDefaultCredential({"ann", "s3cret", c.kept}, space);
    // Declared before the screen: a screen closed with the question still
    // open refuses it through this answer.
    std::optional<std::optional<ui::WebCredential>> answered;
    auto screen = Open(quiet, "10");
    auto delegate = Web(*screen).NavigationDelegate();
    ASSERT_NE(delegate, nullptr);
    if (c.acceptedHere) {
      auto trust = std::make_shared<FakeChallenge>(AuthenticationMethod::ServerTrust, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
      // No resolver is passed, as for a request from the web engine itself. The acceptance must
      // count for the sign-in that follows in the same screen.
      screen->HandleServerTrustChallenge(nullptr, trust);
      screen->CurrentAlert()->DismissWithButtonIndex(1);
      loop.RunUntilIdle();
      ASSERT_EQ(trust->answer, "trust");
    }
    ASSERT_TRUE(delegate->ProvideCredential(Web(*screen), EngineSignIn("127.0.0.1", c.previousFailures),
                                            [&](std::optional<ui::WebCredential> credential) { answered = credential; }));
    loop.RunUntilIdle();
    if (c.asked) {
      EXPECT_FALSE(answered.has_value()) << "answered without asking";
      ASSERT_NE(screen->CurrentAlert(), nullptr);
      EXPECT_EQ(screen->CurrentPromptKind(), KorviWebViewController::PromptKind::Credential);
      // Being asked does not lose the stored name: the prompt still comes up filled with it.
      EXPECT_EQ(screen->CurrentAlert()->UserName(), "ann");
    } else {
      ASSERT_TRUE(answered.has_value());
      ASSERT_TRUE(answered->has_value());
      EXPECT_EQ((*answered)->user, "ann");
      EXPECT_EQ((*answered)->password, "s3cret");
      EXPECT_EQ(screen->CurrentAlert(), nullptr);
    }
    // Taken out of the shared storage, so that the next row starts with its own persistence and
    // nothing from this one.
    CredentialStorage::Shared().RemoveCredential("ann", space);
    navigation->Pop(false);
    loop.RunUntilIdle();
  }
}

TEST_F(KorviWebViewControllerTest, AFormSentByTheEngineIsCapturedFromItsLoginPageOnly) {
  const std::string body = WebRequestHelpers::BuildQueryString(
      {{std::string(text::kUserNameField), "ann"}, {std::string(text::kPasswordField), "p w"}});
  const auto home = HttpUrl::Parse(quiet);
  ASSERT_TRUE(home.has_value());
  // Rebuilt without a path from the parsed home address, so the cases can add their own. The port
  // is included because the loopback server's address has one.
  const std::string origin = "http://" + home->host + ":" + std::to_string(home->port);
  struct Case {
    const char* name;
    std::string url;
    bool captured;
  };
  // The address decides, since all three rows send the same body. The last row uses localhost with
  // the same port: it may lead to the same machine, but its name differs from the console's host,
  // and names are what is compared.
  const Case cases[] = {
      {"the login page", origin + std::string(text::kModernLoginPath), true},
      {"another page of the console", origin + "/console/other", false},
      {"the login path on another host", "http://localhost:" + std::to_string(home->port) +
                                             std::string(text::kModernLoginPath), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = Open(quiet, "10");
    ui::WebRequest sent;
    sent.url = c.url;
    sent.method = "POST";
    sent.body = body;
    // Calls the delegate as an engine does that reports a form's fields only after the navigation
    // was allowed. ShouldStartLoad has not seen this body.
    Web(*screen).NavigationDelegate()->DidSubmitForm(Web(*screen), sent);
    EXPECT_EQ(screen->PendingFormCredential().has_value(), c.captured);
    if (c.captured) {
      EXPECT_EQ(screen->PendingFormCredential()->password, "p w");
      // The engine's redirect within the console keeps it for the page that follows.
      ui::WebRequest redirect;
      redirect.url = origin + "/console/in";
      // Marks the navigation as the continuation of the form just sent. Without a kept credential
      // there would be nothing to offer for saving once the next page is in.
      redirect.redirect = true;
      std::optional<ui::WebNavigationPolicy> policy;
      Web(*screen).NavigationDelegate()->DecidePolicyForNavigation(Web(*screen), redirect, ui::WebNavigationType::FormSubmitted,
                                                                   [&](ui::WebNavigationPolicy p) { policy = p; });
      // The loop is not run in between, so this also shows that the policy is decided within the
      // call.
      EXPECT_EQ(policy, ui::WebNavigationPolicy::Allow);
      EXPECT_TRUE(screen->PendingFormCredential().has_value());
    }
    navigation->Pop(false);
    loop.RunUntilIdle();
  }
}

TEST_F(KorviWebViewControllerTest, TheLoginFormIsFilledThroughDataOnTheConsolesHostOnly) {
  LoopbackHttpServer server(&LoginPage);
  const std::string login = server.Url(std::string(text::kOlderLoginPath));
  // This password would end a quoted string and start a new statement if it were pasted into the
  // script as it stands, which makes it a good test of how the value is passed.
  CredentialStorage::Shared().SetDefaultCredential({"ann", "x');alert(1);//", CredentialPersistence::Permanent},
                                                   *WebRequestHelpers::ProtectionSpaceFor(login));
  auto screen = Open(server.Url("/"), "9");
  ASSERT_TRUE(loop.RunUntil([&] { return !Web(*screen).IsLoading() && !Web(*screen).History().empty(); }, kWait));
  Web(*screen).ClickLink(login);
  ASSERT_TRUE(loop.RunUntil([&] { return Web(*screen).History().size() == 2 && !Web(*screen).IsLoading(); }, kWait));
  ASSERT_EQ(Web(*screen).Scripts().size(), 1u);
  const std::string& script = Web(*screen).Scripts()[0];
  // The password arrives percent-encoded as a JSON string, never as script.
  EXPECT_EQ(script.find("alert(1)"), std::string::npos) << script;
  // Traced by character: the quote becomes %27, the brackets %28 and %29, the semicolons %3B and
  // the slashes %2F, while letters and digits stay. So x');alert(1);// arrives as one string
  // inside double quotes.
  EXPECT_NE(script.find("\"x%27%29%3Balert%281%29%3B%2F%2F\""), std::string::npos) << script;
  // The script checks the page's host against the console's before it fills.
  EXPECT_NE(script.find("location.hostname"), std::string::npos) << script;
  // The console's host is written into the script as a string, so the comparison is made in the
  // page itself when the script runs, even if the web view has moved on since the script was
  // prepared.
  EXPECT_NE(script.find("\"127.0.0.1\""), std::string::npos) << script;
}

}  // namespace
}  // namespace korvi
