/*
 * Drives the headless web view, mostly against loopback servers, and checks what its navigation
 * delegate hears. Fixture joins a main loop, a view and a Recorder that answers policy questions
 * at once and counts loads that ended. A typical test starts a load, runs the loop until that
 * count is reached, then compares the recorded calls with the view's state and the server's
 * requests. Script answers, reported redirects and the engine factory are covered at the end.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/ui/MainLoop.h"
#include "platform/urlloading/UrlLoadingSystem.h"
#include "platform/webview/StandInWebView.h"
#include "testsupport/LoopbackHttpServer.h"

namespace korvi::ui {
namespace {

using korvi::testing::LoopbackHttpRequest;
using korvi::testing::LoopbackHttpServer;
// Limit passed to RunUntil, so a load that never settles fails its test instead of hanging the
// run.
constexpr auto kWait = std::chrono::seconds(20);

// Records the navigation calls and decides as told.
class Recorder final : public IWebNavigationDelegate {
 public:
  void DecidePolicyForNavigation(WebView&, const WebRequest& request, WebNavigationType type,
                                 std::function<void(WebNavigationPolicy)> decide) override {
    // Recorded before decide is called, since the view may start the load inside that call and
    // "decide" has to come ahead of "start" in events.
    asked.push_back({request.url, type});
    events.push_back("decide " + request.url);
    decide(allow ? WebNavigationPolicy::Allow : WebNavigationPolicy::Cancel);
  }
  void DidStartProvisionalNavigation(WebView&) override { events.push_back("start"); }
  void DidFinishNavigation(WebView&) override {
    events.push_back("finish");
    ++settled;
  }
  void DidFailNavigation(WebView&, const WebError& e) override {
    events.push_back("fail " + std::to_string(e.code));
    errors.push_back(e);
    ++settled;
  }
  void DidFailProvisionalNavigation(WebView&, const WebError& e) override {
    events.push_back("fail-provisional " + std::to_string(e.code));
    errors.push_back(e);
    ++settled;
  }
  // Read at each decision, so a test sets it before the load it is meant for.
  bool allow = true;
  // Finishes plus both kinds of failure, so a wait need not know the outcome in advance.
  int settled = 0;
  std::vector<std::pair<std::string, WebNavigationType>> asked;
  std::vector<std::string> events;
  std::vector<WebError> errors;
};

struct Fixture {
  // Declared first, so it exists before the view is built and is destroyed after it.
  MainLoop loop;
  std::shared_ptr<StandInWebView> view = std::make_shared<StandInWebView>(Rect(0, 0, 320, 480));
  // The fixture has to own the recorder: the view keeps only a weak pointer, and without an owner
  // every navigation would be allowed unrecorded.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  Fixture() { view->SetNavigationDelegate(recorder); }
  // count is the total since the fixture was made, not the number of further loads: a second load
  // waits for 2.
  bool Settle(int count) {
    return loop.RunUntil([&] { return recorder->settled >= count; }, kWait);
  }
};

TEST(StandInWebViewTest, LoadsThroughThePolicyDelegateAndTheNetwork) {
  Fixture fx;
  LoopbackHttpServer server(
      [](const LoopbackHttpRequest&) { return LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "<p>hello</p>"); });
  fx.view->SetCustomUserAgent("KorviTest/1");
  fx.view->LoadRequest(server.Url("/page"));
  ASSERT_TRUE(fx.Settle(1));
  // The whole list is compared, so an extra, missing or reordered call fails the test.
  EXPECT_EQ(fx.recorder->events, (std::vector<std::string>{"decide " + server.Url("/page"), "start", "finish"}));
  EXPECT_EQ(fx.recorder->asked[0].second, WebNavigationType::Other);
  EXPECT_EQ(fx.view->PageBody(), "<p>hello</p>");
  EXPECT_EQ(fx.view->Url(), server.Url("/page"));
  EXPECT_FALSE(fx.view->IsLoading());
  // Asserted, because the next line indexes the first request.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "KorviTest/1");
}

TEST(StandInWebViewTest, CancelledPolicyLoadsNothing) {
  Fixture fx;
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "x"));
  fx.recorder->allow = false;
  fx.view->LoadRequest(server.Url("/"));
  // A cancelled navigation never raises settled, so the loop is drained instead of waiting for a
  // count.
  fx.loop.RunUntilIdle();
  EXPECT_EQ(fx.recorder->events, (std::vector<std::string>{"decide " + server.Url("/")}));
  // No connection at all shows that the refusal takes effect before the network is touched.
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_FALSE(fx.view->IsLoading());
}

TEST(StandInWebViewTest, FailuresCarryThePlatformCodes) {
  struct Case {
    std::string url;
    int code;
  };
  // The first URL fails for its scheme; the second relies on nothing listening on port 1 of the
  // loopback address.
  const Case cases[] = {
      {"korvi://open?host=h", url_error::kUnsupportedUrl},
      {"http://127.0.0.1:1/", url_error::kCannotConnectToHost},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so that settled and errors start empty and Settle(1) cannot be
    // met by the case before.
    Fixture fx;
    fx.view->LoadRequest(c.url);
    ASSERT_TRUE(fx.Settle(1)) << c.url;
    ASSERT_EQ(fx.recorder->errors.size(), 1u) << c.url;
    EXPECT_EQ(fx.recorder->errors[0].code, c.code) << c.url;
    EXPECT_EQ(fx.recorder->errors[0].domain, web_error::kUrlDomain);
    EXPECT_EQ(fx.recorder->errors[0].failingUrl, c.url);
    EXPECT_EQ(fx.recorder->events.back(), "fail-provisional " + std::to_string(c.code));
  }
}

TEST(StandInWebViewTest, CookiesAreKeptAndSentBack) {
  Fixture fx;
  LoopbackHttpServer server([](const LoopbackHttpRequest& r) {
    if (r.target == "/set") {
      // Written out raw because the reply needs two Set-Cookie headers, one for the server's own
      // host and one naming a foreign domain.
      return std::string(
          "HTTP/1.1 200 OK\r\nSet-Cookie: session=abc; Path=/; HttpOnly\r\n"
          "Set-Cookie: foreign=x; Domain=other.example\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    return LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "");
  });
  fx.view->LoadRequest(server.Url("/set"));
  ASSERT_TRUE(fx.Settle(1));
  fx.view->LoadRequest(server.Url("/next"));
  ASSERT_TRUE(fx.Settle(2));
  ASSERT_EQ(server.Requests().size(), 2u);
  // Equality also shows that attributes such as Path are not sent back and that the foreign cookie
  // is left out.
  EXPECT_EQ(server.Requests()[1].Header("Cookie"), "session=abc");
  // Empty until the completion runs, which tells "not answered yet" from an answer with no
  // cookies.
  std::optional<std::vector<WebCookie>> cookies;
  fx.view->GetAllCookies([&](std::vector<WebCookie> all) { cookies = std::move(all); });
  ASSERT_TRUE(fx.loop.RunUntil([&] { return cookies.has_value(); }, kWait));
  // A site cannot set a cookie for another domain.
  ASSERT_EQ(cookies->size(), 1u);
  EXPECT_EQ((*cookies)[0].name, "session");
  // The cookie named no Domain, so it belongs to the host that set it.
  EXPECT_EQ((*cookies)[0].domain, "127.0.0.1");
}

TEST(StandInWebViewTest, BackGoesToThePreviousPage) {
  Fixture fx;
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "p"));
  EXPECT_FALSE(fx.view->CanGoBack());
  fx.view->LoadRequest(server.Url("/a"));
  ASSERT_TRUE(fx.Settle(1));
  fx.view->ClickLink(server.Url("/b"));
  ASSERT_TRUE(fx.Settle(2));
  EXPECT_EQ(fx.recorder->asked[1].second, WebNavigationType::LinkActivated);
  ASSERT_TRUE(fx.view->CanGoBack());
  // Going back is a navigation like the others: the delegate is asked a third time and settled
  // rises to 3. From /b it returns to /a, which leaves nothing further to go back to.
  fx.view->GoBack();
  ASSERT_TRUE(fx.Settle(3));
  EXPECT_EQ(fx.recorder->asked[2], std::make_pair(server.Url("/a"), WebNavigationType::BackForward));
  EXPECT_EQ(fx.view->Url(), server.Url("/a"));
  EXPECT_FALSE(fx.view->CanGoBack());
}

TEST(StandInWebViewTest, StopEndsTheLoadWithoutAReport) {
  Fixture fx;
  LoopbackHttpServer silent{std::string()};
  fx.view->LoadRequest(silent.Url("/"));
  // The load must be under way first, or StopLoading would have nothing to stop.
  ASSERT_TRUE(fx.loop.RunUntil([&] { return fx.view->IsLoading(); }, kWait));
  fx.view->StopLoading();
  // Gives a late report the chance to arrive before settled is checked.
  fx.loop.RunUntilIdle();
  EXPECT_FALSE(fx.view->IsLoading());
  EXPECT_EQ(fx.recorder->settled, 0);
}

TEST(StandInWebViewTest, ANewNavigationCancelsTheOneInProgress) {
  Fixture fx;
  LoopbackHttpServer silent{std::string()};
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "p"));
  fx.view->LoadRequest(silent.Url("/"));
  ASSERT_TRUE(fx.loop.RunUntil([&] { return fx.view->IsLoading(); }, kWait));
  fx.view->LoadRequest(server.Url("/"));
  // Two endings are due: the first load's cancellation, which is errors[0], and the second load's
  // finish.
  ASSERT_TRUE(fx.Settle(2));
  EXPECT_EQ(fx.recorder->errors[0].code, url_error::kCancelled);
  EXPECT_EQ(fx.recorder->events.back(), "finish");
}

TEST(StandInWebViewTest, ScriptsAreRecordedAndAnsweredAsScripted) {
  Fixture fx;
  fx.view->SetScriptAnswerer([](const std::string& script) {
    return script == "fail()" ? ScriptResult{false, "", "no such function"} : ScriptResult{true, "42", ""};
  });
  std::vector<ScriptResult> results;
  fx.view->EvaluateJavaScript("answer()", [&](const ScriptResult& r) { results.push_back(r); });
  fx.view->EvaluateJavaScript("fail()", [&](const ScriptResult& r) { results.push_back(r); });
  // A null completion is accepted: the script is still recorded but adds no result, hence three
  // scripts and two results.
  fx.view->EvaluateJavaScript("quiet()", nullptr);
  EXPECT_TRUE(results.empty());  // completions come later, never inside the call
  fx.loop.RunUntilIdle();
  EXPECT_EQ(fx.view->Scripts(), (std::vector<std::string>{"answer()", "fail()", "quiet()"}));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].value, "42");
  EXPECT_FALSE(results[1].ok);
}

// A protocol class that reports every request as redirected elsewhere.
class RedirectingProtocol final : public korvi::UrlProtocol {
 public:
  using UrlProtocol::UrlProtocol;
  void StartLoading() override {
    // Copies the request so that everything but the URL carries over to the redirect.
    korvi::UrlRequest next = Request();
    next.url = "http://127.0.0.1:1/elsewhere";
    Client()->WasRedirectedToRequest(*this, next, korvi::UrlResponse{Request().url, 302, {}});
  }
  void StopLoading() override {}
};

TEST(StandInWebViewTest, ReportedRedirectIsANewNavigationAskedAgain) {
  Fixture fx;
  korvi::UrlLoadingSystem::RegisterProtocolClass(
      {"redirecting", [](const korvi::UrlRequest& r) { return r.url.starts_with("http://redirect.test/"); },
       [](const korvi::UrlRequest& r, std::shared_ptr<korvi::IUrlProtocolClient> c) {
         return std::make_shared<RedirectingProtocol>(r, c);
       }});
  fx.recorder->allow = true;
  fx.view->LoadRequest("http://redirect.test/a");
  // Waits for the second policy question, not for an ending, because the question is what is
  // tested.
  ASSERT_TRUE(fx.loop.RunUntil([&] { return fx.recorder->asked.size() >= 2; }, kWait));
  EXPECT_EQ(fx.recorder->asked[1].first, "http://127.0.0.1:1/elsewhere");
  korvi::UrlLoadingSystem::UnregisterProtocolClass("redirecting");
  // The redirected load still has to end, here as a failure or a finish alike.
  ASSERT_TRUE(fx.Settle(1));
}

TEST(WebViewTest, FactoryMakesTheInstalledEngine) {
  // Holds only while no factory is installed, so other tests must not leave one behind.
  EXPECT_NE(dynamic_cast<StandInWebView*>(WebView::Create(Rect(0, 0, 1, 1)).get()), nullptr);
  int made = 0;
  WebView::SetFactory([&](Rect frame) {
    ++made;
    return std::make_shared<StandInWebView>(frame);
  });
  WebView::Create(Rect(0, 0, 1, 1));
  // The lambda refers to the local variable made, so it must be uninstalled before the test
  // returns.
  WebView::SetFactory({});
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace korvi::ui
