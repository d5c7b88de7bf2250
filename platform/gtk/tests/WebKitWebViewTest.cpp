// The WebKit engine behind the web view interface: failures mapped to the
// loading layer's codes (no display needed), and real loads on a private
// display against a loopback server.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/WebKitWebView.h"
#include "platform/http/UrlError.h"
#include "platform/ui/MainLoop.h"
#include "testsupport/LoopbackHttpServer.h"
#include "platform/gtk/tests/TestDisplay.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {
namespace {

using namespace std::chrono_literals;

// Runs each engine domain and code through WebErrorFor and compares the result with the expected
// pair. The failing URL has to come through unchanged in all cases.
TEST(WebKitErrors, EngineFailuresGetTheLoadingLayersCodes) {
  struct Case {
    std::string domain;
    int code;
    std::string expectedDomain;
    int expectedCode;
  };
  // The two policy rows differ on purpose: 102 has a named code of its own, while 101 keeps its
  // number under the WebKit domain. The last row covers a domain the mapping does not know, which
  // ends as the URL domain's unknown error.
  const Case cases[] = {
      {"WebKitNetworkError", 302, ui::web_error::kUrlDomain, url_error::kCancelled},
      {"WebKitNetworkError", 301, ui::web_error::kUrlDomain, url_error::kUnsupportedUrl},
      {"WebKitPolicyError", 102, ui::web_error::kWebKitDomain, ui::web_error::kFrameLoadInterrupted},
      {"WebKitPolicyError", 101, ui::web_error::kWebKitDomain, 101},
      {"g-io-error-quark", 39, ui::web_error::kUrlDomain, url_error::kCannotConnectToHost},  // connection refused
      {"g-io-error-quark", 24, ui::web_error::kUrlDomain, url_error::kTimedOut},
      {"g-resolver-error-quark", 0, ui::web_error::kUrlDomain, url_error::kCannotFindHost},
      {"g-tls-error-quark", 4, ui::web_error::kUrlDomain, url_error::kSecureConnectionFailed},
      {"something-else", 7, ui::web_error::kUrlDomain, url_error::kUnknown},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, for example "WebKitPolicyError 102", since the
    // expectations are shared by the whole table.
    SCOPED_TRACE(c.domain + " " + std::to_string(c.code));
    const ui::WebError error = WebErrorFor(c.domain, c.code, "text", "http://x/");
    EXPECT_EQ(error.domain, c.expectedDomain);
    EXPECT_EQ(error.code, c.expectedCode);
    EXPECT_EQ(error.failingUrl, "http://x/");
  }
  // With an empty engine text, an interrupted frame load must still carry the fixed description.
  EXPECT_EQ(WebErrorFor("WebKitPolicyError", 102, "", "").description, ui::web_error::kFrameLoadInterruptedText);
}

// Logs what the view reports, for the test to poll. Both failure callbacks append to one list, so
// the list alone does not tell a provisional failure from a later one.
struct Recorder : ui::IWebNavigationDelegate {
  void DecidePolicyForNavigation(ui::WebView&, const ui::WebRequest& request, ui::WebNavigationType,
                                 std::function<void(ui::WebNavigationPolicy)> decide) override {
    // Logged before the decision is given, so a refused navigation is recorded as well. The answer
    // is given within the call: a URL containing "blocked" is cancelled, others are allowed.
    asked.push_back(request.url);
    decide(request.url.find("blocked") == std::string::npos ? ui::WebNavigationPolicy::Allow
                                                            : ui::WebNavigationPolicy::Cancel);
  }
  void DidStartProvisionalNavigation(ui::WebView&) override { ++started; }
  void DidFinishNavigation(ui::WebView&) override { ++finished; }
  void DidFailNavigation(ui::WebView&, const ui::WebError& error) override { failures.push_back(error); }
  void DidFailProvisionalNavigation(ui::WebView&, const ui::WebError& error) override { failures.push_back(error); }
  std::vector<std::string> asked;
  int started = 0;
  int finished = 0;
  std::vector<ui::WebError> failures;
};

// The steps share one view and one recorder, so their order matters: asked grows from one entry to
// two, and failures must stay empty until the last load.
TEST(WebKitWebViewTest, LoadsAskTheDelegateReportTheirEndRunScriptsAndKeepCookies) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  SharedTestDisplay();
  ui::MainLoop loop;

  testing::LoopbackHttpServer server([](const testing::LoopbackHttpRequest& request) {
    if (request.target == "/page") {
      return std::string(
          "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: session=abc123; Path=/\r\n"
          "Content-Length: 58\r\nConnection: close\r\n\r\n"
          "<html><body><a id=l href=\"/blocked\">x</a>hello</body></html>");
    }
    // Other targets get a 404, so an extra fetch by the engine is still answered. The blocked link
    // would land here if the delegate let it through.
    return testing::LoopbackHttpServer::Reply("HTTP/1.1 404 Not Found", "no");
  });
  auto view = std::make_shared<WebKitWebView>(ui::Rect(0, 0, 320, 240));
  auto recorder = std::make_shared<Recorder>();
  view->SetNavigationDelegate(recorder);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), view->NativeWidget());
  gtk_window_present(GTK_WINDOW(window));

  view->LoadRequest(server.Url("/page"));
  // Waiting for either outcome lets a failed load end the wait early, and the next line then
  // prints its code instead of leaving a bare timeout.
  ASSERT_TRUE(RunGtkUntil([&] { return recorder->finished == 1 || !recorder->failures.empty(); }, 60s));
  ASSERT_TRUE(recorder->failures.empty()) << recorder->failures[0].code;
  // Comparing the whole list shows that the delegate was asked exactly once for this load.
  EXPECT_EQ(recorder->asked, std::vector<std::string>{server.Url("/page")});
  EXPECT_EQ(view->Url(), server.Url("/page"));

  std::optional<ui::ScriptResult> script;
  view->EvaluateJavaScript("document.body.textContent", [&](const ui::ScriptResult& r) { script = r; });
  ASSERT_TRUE(RunGtkUntil([&] { return script.has_value(); }, 30s));
  EXPECT_TRUE(script->ok);
  // The link's text "x" and the "hello" after it are joined in document order; the tags add
  // nothing.
  EXPECT_EQ(script->value, "xhello");

  std::optional<std::vector<ui::WebCookie>> cookies;
  view->GetAllCookies([&](std::vector<ui::WebCookie> all) { cookies = std::move(all); });
  ASSERT_TRUE(RunGtkUntil([&] { return cookies.has_value(); }, 30s));
  // Exactly one cookie is expected, so the view's store must hold nothing from elsewhere. The Path
  // attribute is not part of the value.
  ASSERT_EQ(cookies->size(), 1u);
  EXPECT_EQ((*cookies)[0].name, "session");
  EXPECT_EQ((*cookies)[0].value, "abc123");

  // The page's own link is put to the delegate, which refuses it.
  view->EvaluateJavaScript("document.getElementById('l').click()", {});
  // No finish or failure is awaited for a refused link, so the growth of asked is the sign that
  // the click was handled. The relative "/blocked" arrives as a full URL.
  ASSERT_TRUE(RunGtkUntil([&] { return recorder->asked.size() == 2; }, 30s));
  EXPECT_EQ(recorder->asked[1], server.Url("/blocked"));
  EXPECT_EQ(view->Url(), server.Url("/page"));

  // Nothing listens on the port a server had: a provisional failure with
  // the loading layer's code.
  std::string closed;
  {
    testing::LoopbackHttpServer gone(std::string("HTTP/1.1 204 No Content\r\n\r\n"));
    // The address is copied out before the inner scope ends and the server is destroyed.
    closed = gone.Url("/");
  }
  view->LoadRequest(closed);
  ASSERT_TRUE(RunGtkUntil([&] { return !recorder->failures.empty(); }, 60s));
  // Index 0 is the refused connection only if the cancelled link before it reported no failure, so
  // this checks that too.
  EXPECT_EQ(recorder->failures[0].domain, ui::web_error::kUrlDomain);
  EXPECT_EQ(recorder->failures[0].code, url_error::kCannotConnectToHost);

  gtk_window_destroy(GTK_WINDOW(window));
  view.reset();
  // Window and view are released first, then GTK runs for 100 ms to finish what their teardown
  // queued.
  RunGtkUntil([] { return false; }, 100ms);
}

}  // namespace
}  // namespace korvi::gtk
