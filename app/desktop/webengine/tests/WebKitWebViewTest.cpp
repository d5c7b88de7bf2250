// The WebKit engine behind the web view interface: failures mapped to the
// loading layer's codes (no display needed), and real loads on a private
// display against a loopback server.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/webengine/WebKitWebView.h"
#include "platform/http/UrlError.h"
#include "platform/ui/MainLoop.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/OpenSslWebServer.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TestCertificates.h"
#include "testsupport/TlsTestServer.h"
#include "testsupport/desktop/TestDisplay.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {
namespace {

using namespace std::chrono_literals;

TEST(WebKitErrors, EngineFailuresGetTheLoadingLayersCodes) {
  struct Case {
    std::string domain;
    int code;
    std::string expectedDomain;
    int expectedCode;
  };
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
    SCOPED_TRACE(c.domain + " " + std::to_string(c.code));
    const ui::WebError error = WebErrorFor(c.domain, c.code, "text", "http://x/");
    EXPECT_EQ(error.domain, c.expectedDomain);
    EXPECT_EQ(error.code, c.expectedCode);
    EXPECT_EQ(error.failingUrl, "http://x/");
  }
  EXPECT_EQ(WebErrorFor("WebKitPolicyError", 102, "", "").description, ui::web_error::kFrameLoadInterruptedText);
}

TEST(WebKitErrors, CertificateFlagsNameTheirGravestFailure) {
  struct Case {
    unsigned flags;
    int verifyError;
  };
  const Case cases[] = {
      {0, X509_V_OK},
      {G_TLS_CERTIFICATE_UNKNOWN_CA, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, X509_V_ERR_HOSTNAME_MISMATCH},
      {G_TLS_CERTIFICATE_EXPIRED, X509_V_ERR_CERT_HAS_EXPIRED},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, X509_V_ERR_CERT_NOT_YET_VALID},
      // A revoked or otherwise broken certificate outweighs any lesser failure.
      {G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_REVOKED, X509_V_ERR_CERT_REVOKED},
      {G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_GENERIC_ERROR, X509_V_ERR_CERT_SIGNATURE_FAILURE},
      {G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY, X509_V_ERR_HOSTNAME_MISMATCH},
      {1u << 20, X509_V_ERR_UNSPECIFIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(VerifyErrorForTlsFlags(c.flags), c.verifyError);
  }
}

struct Recorder : ui::IWebNavigationDelegate {
  void DecidePolicyForNavigation(ui::WebView&, const ui::WebRequest& request, ui::WebNavigationType,
                                 std::function<void(ui::WebNavigationPolicy)> decide) override {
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

  // What the view reported so far, for a failure message.
  std::string Story() const {
    std::string story = "asked " + std::to_string(asked.size()) + ", started " + std::to_string(started) +
                        ", finished " + std::to_string(finished) + ", failures:";
    for (const auto& failure : failures) story += " " + std::to_string(failure.code);
    return story;
  }
};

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
    return testing::LoopbackHttpServer::Reply("HTTP/1.1 404 Not Found", "no");
  });
  auto view = std::make_shared<WebKitWebView>(ui::Rect(0, 0, 320, 240));
  auto recorder = std::make_shared<Recorder>();
  view->SetNavigationDelegate(recorder);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), view->NativeWidget());
  gtk_window_present(GTK_WINDOW(window));

  view->LoadRequest(server.Url("/page"));
  ASSERT_TRUE(RunGtkUntil([&] { return recorder->finished == 1 || !recorder->failures.empty(); }, 60s));
  ASSERT_TRUE(recorder->failures.empty()) << recorder->failures[0].code;
  EXPECT_EQ(recorder->asked, std::vector<std::string>{server.Url("/page")});
  EXPECT_EQ(view->Url(), server.Url("/page"));

  std::optional<ui::ScriptResult> script;
  view->EvaluateJavaScript("document.body.textContent", [&](const ui::ScriptResult& r) { script = r; });
  ASSERT_TRUE(RunGtkUntil([&] { return script.has_value(); }, 30s));
  EXPECT_TRUE(script->ok);
  EXPECT_EQ(script->value, "xhello");

  std::optional<std::vector<ui::WebCookie>> cookies;
  view->GetAllCookies([&](std::vector<ui::WebCookie> all) { cookies = std::move(all); });
  ASSERT_TRUE(RunGtkUntil([&] { return cookies.has_value(); }, 30s));
  ASSERT_EQ(cookies->size(), 1u);
  EXPECT_EQ((*cookies)[0].name, "session");
  EXPECT_EQ((*cookies)[0].value, "abc123");

  // The page's own link is put to the delegate, which refuses it.
  view->EvaluateJavaScript("document.getElementById('l').click()", {});
  ASSERT_TRUE(RunGtkUntil([&] { return recorder->asked.size() == 2; }, 30s));
  EXPECT_EQ(recorder->asked[1], server.Url("/blocked"));
  EXPECT_EQ(view->Url(), server.Url("/page"));

  // Nothing listens on the port a server had: a provisional failure with
  // the loading layer's code.
  std::string closed;
  {
    testing::LoopbackHttpServer gone(std::string("HTTP/1.1 204 No Content\r\n\r\n"));
    closed = gone.Url("/");
  }
  view->LoadRequest(closed);
  ASSERT_TRUE(RunGtkUntil([&] { return !recorder->failures.empty(); }, 60s));
  EXPECT_EQ(recorder->failures[0].domain, ui::web_error::kUrlDomain);
  EXPECT_EQ(recorder->failures[0].code, url_error::kCannotConnectToHost);

  gtk_window_destroy(GTK_WINDOW(window));
  view.reset();
  RunGtkUntil([] { return false; }, 100ms);
}

// A delegate that answers trust and credential challenges as told, and keeps
// what it was asked.
struct ChallengeAnswerer : Recorder {
  bool takesChallenges = true;
  bool trust = false;
  std::optional<ui::WebCredential> credential;
  std::vector<ui::WebServerTrustChallenge> trustAsked;
  std::vector<ui::WebCredentialChallenge> credentialAsked;

  bool DecideServerTrust(ui::WebView&, const ui::WebServerTrustChallenge& challenge,
                         std::function<void(bool)> decide) override {
    trustAsked.push_back(challenge);
    if (!takesChallenges) return false;
    decide(trust);
    return true;
  }
  bool ProvideCredential(ui::WebView&, const ui::WebCredentialChallenge& challenge,
                         std::function<void(std::optional<ui::WebCredential>)> answer) override {
    credentialAsked.push_back(challenge);
    if (!takesChallenges) return false;
    answer(credential);
    return true;
  }
};

struct ShownView {
  std::shared_ptr<WebKitWebView> view = std::make_shared<WebKitWebView>(ui::Rect(0, 0, 320, 240));
  GtkWidget* window = gtk_window_new();
  ShownView() {
    gtk_window_set_child(GTK_WINDOW(window), view->NativeWidget());
    gtk_window_present(GTK_WINDOW(window));
  }
  ~ShownView() {
    gtk_window_destroy(GTK_WINDOW(window));
    view.reset();
    RunGtkUntil([] { return false; }, 100ms);
  }
};

TEST(WebKitWebViewTest, AnAllowedLinkOfASchemeTheEngineCannotLoadFailsAsAnUnsupportedUrl) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  SharedTestDisplay();
  ui::MainLoop loop;

  struct Case {
    const char* link;
    bool reported;  // allowed by the delegate, so reported as unsupported
  };
  const Case cases[] = {
      {"korvi://open?host=h&password=p%20q", true},
      {"mailto:someone@example.com", true},
      {"korvi://open?host=blocked", false},  // the delegate refuses it: nothing to report
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string page = std::string("<html><body><a id=l href=\"") + c.link + "\">x</a></body></html>";
    testing::LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                       std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    ShownView shown;
    auto recorder = std::make_shared<Recorder>();
    shown.view->SetNavigationDelegate(recorder);
    shown.view->LoadRequest(server.Url("/"));
    ASSERT_TRUE(RunGtkUntil([&] { return recorder->finished == 1 || !recorder->failures.empty(); }, 60s));
    ASSERT_TRUE(recorder->failures.empty()) << recorder->Story();

    shown.view->EvaluateJavaScript("document.getElementById('l').click()", {});
    ASSERT_TRUE(RunGtkUntil([&] { return recorder->asked.size() == 2; }, 30s)) << recorder->Story();
    EXPECT_EQ(recorder->asked[1], c.link);
    if (c.reported) {
      ASSERT_TRUE(RunGtkUntil([&] { return !recorder->failures.empty(); }, 30s)) << recorder->Story();
      EXPECT_EQ(recorder->failures[0].domain, ui::web_error::kUrlDomain);
      EXPECT_EQ(recorder->failures[0].code, url_error::kUnsupportedUrl);
      EXPECT_EQ(recorder->failures[0].failingUrl, c.link);
    }
    // No other load started, none failed, and the page stays.
    RunGtkUntil([] { return false; }, 300ms);
    EXPECT_EQ(recorder->failures.size(), c.reported ? 1u : 0u) << recorder->Story();
    EXPECT_EQ(recorder->started, 1) << recorder->Story();
    EXPECT_EQ(shown.view->Url(), server.Url("/"));
  }
}

TEST(WebKitWebViewTest, AnUntrustedCertificateIsTrustedOnlyOnTheDelegatesYes) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  SharedTestDisplay();
  ui::MainLoop loop;

  struct Case {
    const char* name;
    bool takesChallenges;
    bool trust;
  };
  // The yes comes last: the engine's session remembers a trusted certificate.
  const Case cases[] = {{"no delegate answer", false, false}, {"the delegate says no", true, false},
                        {"the delegate says yes", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh self-signed certificate per case, so an earlier yes cannot carry over.
    TlsTestServer server(TestCertificates::SelfSigned({"korvi test", {}, {"127.0.0.1"}}));
    ShownView shown;
    auto answerer = std::make_shared<ChallengeAnswerer>();
    answerer->takesChallenges = c.takesChallenges;
    answerer->trust = c.trust;
    shown.view->SetNavigationDelegate(answerer);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/console";
    shown.view->LoadRequest(url);
    // On a busy machine the engine now and then ends a load with a
    // cancellation nobody asked for, and nothing follows it. A person loads
    // the page again; so does the test, at most twice, and only while the
    // load it waits on has ended that way.
    std::size_t reloads = 0;
    const auto waitReloadingLostLoads = [&](const std::function<bool()>& done) {
      for (;;) {
        if (RunGtkUntil(done, 20s)) return true;
        const bool lost = !answerer->failures.empty() && answerer->failures.back().code == url_error::kCancelled;
        if (!lost || reloads == 2) return false;
        ++reloads;
        std::printf("the engine ended the load with a cancellation alone; loading it again\n");
        shown.view->LoadRequest(url);
      }
    };
    const auto story = [&] {
      return answerer->Story() + "; trust asked " + std::to_string(answerer->trustAsked.size()) + "; handshakes " +
             std::to_string(server.Handshakes()) + " done, " + std::to_string(server.FailedHandshakes()) +
             " failed; reloads " + std::to_string(reloads);
    };

    if (!c.trust) {
      // A slow engine may first report a cancelled start of the same load;
      // what counts is the failure that ends it.
      auto ending = [&]() -> const ui::WebError* {
        for (const auto& failure : answerer->failures)
          if (failure.code != url_error::kCancelled) return &failure;
        return nullptr;
      };
      ASSERT_TRUE(waitReloadingLostLoads([&] { return ending() != nullptr; })) << story();
      EXPECT_EQ(ending()->code, url_error::kServerCertificateUntrusted);
      EXPECT_EQ(ending()->failingUrl, url);
      EXPECT_EQ(server.Handshakes(), 0);
    } else {
      // The page is loaded again and the handshake now completes (the echo
      // server then answers no real page).
      ASSERT_TRUE(waitReloadingLostLoads([&] { return server.Handshakes() > 0; })) << story();
      EXPECT_EQ(answerer->asked.size(), 2u + reloads);
      for (const auto& failure : answerer->failures) EXPECT_NE(failure.code, url_error::kServerCertificateUntrusted);
    }
    ASSERT_EQ(answerer->trustAsked.size(), 1u);
    EXPECT_EQ(answerer->trustAsked[0].host, "127.0.0.1");
    EXPECT_EQ(answerer->trustAsked[0].port, server.Port());
    EXPECT_EQ(answerer->trustAsked[0].url, url);
    EXPECT_NE(answerer->trustAsked[0].certificatePem.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_EQ(answerer->trustAsked[0].verifyError, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  }
}

// The user accepts a self-signed certificate on one port of a host; the same
// certificate served on another port of that host is asked about again, and
// refused there without the page being shown, until the user says yes to it
// on that port too.
TEST(WebKitWebViewTest, AnAcceptedCertificateHoldsForItsHostAndPortOnly) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  if (auto why = testing::OpenSslWebServer::Unavailable()) GTEST_SKIP() << *why;
  SharedTestDisplay();
  ui::MainLoop loop;

  testing::TempFolder folder;
  const auto [cert, key] = testing::OpenSslWebServer::MakeSelfSigned(folder.Path());
  testing::OpenSslWebServer first(cert, key);
  testing::OpenSslWebServer second(cert, key);
  ShownView shown;
  auto answerer = std::make_shared<ChallengeAnswerer>();
  shown.view->SetNavigationDelegate(answerer);
  const auto pageText = [&] {
    std::optional<ui::ScriptResult> result;
    shown.view->EvaluateJavaScript("document.body ? document.body.textContent : ''",
                                   [&](const ui::ScriptResult& r) { result = r; });
    return RunGtkUntil([&] { return result.has_value(); }, 30s) ? result->value : std::string("(no answer)");
  };
  // Loads url and waits for its end: the page, or a failure other than the
  // cancellation alone a busy engine now and then ends a load with (then the
  // page is loaded again, as a person would).
  const auto load = [&](const std::string& url) {
    const int finished = answerer->finished;
    for (int attempt = 0; attempt < 3; ++attempt) {
      answerer->failures.clear();
      shown.view->LoadRequest(url);
      const auto ended = [&] {
        if (answerer->finished > finished) return true;
        for (const auto& failure : answerer->failures)
          if (failure.code != url_error::kCancelled) return true;
        return false;
      };
      if (RunGtkUntil(ended, 60s)) return true;
      const bool lost = !answerer->failures.empty() && answerer->failures.back().code == url_error::kCancelled;
      if (!lost) return false;
    }
    return false;
  };
  const auto untrusted = [&] {
    for (const auto& failure : answerer->failures)
      if (failure.code == url_error::kServerCertificateUntrusted) return true;
    return false;
  };

  // Accepted on the first port: the page is shown.
  answerer->trust = true;
  ASSERT_TRUE(load(first.Url())) << answerer->Story();
  ASSERT_EQ(answerer->trustAsked.size(), 1u);
  EXPECT_EQ(answerer->trustAsked[0].port, first.Port());
  const std::string shownPage = pageText();
  EXPECT_NE(shownPage.find("s_server"), std::string::npos) << shownPage;

  // The same certificate on the second port: the user is asked again, and
  // a no leaves nothing of that page in the view.
  answerer->trust = false;
  const int finishedBefore = answerer->finished;
  ASSERT_TRUE(load(second.Url())) << answerer->Story();
  ASSERT_EQ(answerer->trustAsked.size(), 2u) << answerer->Story();
  EXPECT_EQ(answerer->trustAsked[1].port, second.Port());
  EXPECT_EQ(answerer->trustAsked[1].verifyError, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  EXPECT_EQ(answerer->trustAsked[1].certificatePem, answerer->trustAsked[0].certificatePem);
  EXPECT_TRUE(untrusted()) << answerer->Story();
  EXPECT_EQ(answerer->finished, finishedBefore) << answerer->Story();
  RunGtkUntil([&] { return !shown.view->IsLoading(); }, 30s);
  EXPECT_EQ(pageText().find("s_server"), std::string::npos);

  // Asked again on the second port, the user says yes: now it is shown.
  answerer->trust = true;
  ASSERT_TRUE(load(second.Url())) << answerer->Story();
  ASSERT_TRUE(RunGtkUntil([&] { return answerer->finished > finishedBefore; }, 60s)) << answerer->Story();
  EXPECT_EQ(answerer->trustAsked.size(), 3u);
  EXPECT_FALSE(untrusted()) << answerer->Story();
  EXPECT_NE(pageText().find("s_server"), std::string::npos);

  // Both ports are accepted now: neither asks again.
  ASSERT_TRUE(load(first.Url())) << answerer->Story();
  EXPECT_EQ(answerer->trustAsked.size(), 3u);
  EXPECT_FALSE(untrusted()) << answerer->Story();
}

TEST(WebKitWebViewTest, ABasicChallengeIsAnsweredWithTheDelegatesCredentialOnly) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  SharedTestDisplay();
  ui::MainLoop loop;

  struct Case {
    const char* name;
    bool takesChallenges;
    std::optional<ui::WebCredential> credential;
    bool signedIn;
  };
  const Case cases[] = {{"no delegate answer", false, std::nullopt, false},
                        {"the delegate cancels", true, std::nullopt, false},
                        {"the delegate signs in", true, ui::WebCredential{"user", "secret"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LoopbackHttpServer server(&testing::LoopbackHttpServer::BasicSignInPage);
    ShownView shown;
    auto answerer = std::make_shared<ChallengeAnswerer>();
    answerer->takesChallenges = c.takesChallenges;
    answerer->credential = c.credential;
    shown.view->SetNavigationDelegate(answerer);
    shown.view->LoadRequest(server.Url("/console"));
    ASSERT_TRUE(RunGtkUntil([&] { return answerer->finished > 0 || !answerer->failures.empty(); }, 60s));

    ASSERT_GE(answerer->credentialAsked.size(), 1u);
    EXPECT_EQ(answerer->credentialAsked[0].host, "127.0.0.1");
    EXPECT_EQ(answerer->credentialAsked[0].port, server.Port());
    EXPECT_EQ(answerer->credentialAsked[0].realm, "console");
    EXPECT_EQ(answerer->credentialAsked[0].scheme, "Basic");
    EXPECT_FALSE(answerer->credentialAsked[0].isProxy);
    EXPECT_EQ(answerer->credentialAsked[0].protocol, "http");
    bool sentCredential = false;
    for (const auto& request : server.Requests()) sentCredential |= !request.Header("Authorization").empty();
    EXPECT_EQ(sentCredential, c.signedIn);
    if (!c.signedIn) {
      // The server's refusal page is not reported as the page.
      EXPECT_EQ(answerer->finished, 0);
      ASSERT_EQ(answerer->failures.size(), 1u);
      EXPECT_EQ(answerer->failures[0].code, url_error::kUserCancelledAuthentication);
    }
    if (c.signedIn) {
      ASSERT_TRUE(answerer->failures.empty());
      std::optional<ui::ScriptResult> script;
      shown.view->EvaluateJavaScript("document.body.textContent", [&](const ui::ScriptResult& r) { script = r; });
      ASSERT_TRUE(RunGtkUntil([&] { return script.has_value(); }, 30s));
      EXPECT_EQ(script->value, "in");
    }
  }
}

// What the engine tells of a page's load beyond start and finish: the
// navigations with their bodies, redirects, responses and page bodies.
struct LoadWatcher : Recorder {
  void DecidePolicyForNavigation(ui::WebView& view, const ui::WebRequest& request, ui::WebNavigationType type,
                                 std::function<void(ui::WebNavigationPolicy)> decide) override {
    requests.push_back(request);
    Recorder::DecidePolicyForNavigation(view, request, type, std::move(decide));
  }
  void DidRedirectNavigation(ui::WebView&, const std::string& url) override { events.push_back("redirect " + url); }
  void DidCommitNavigation(ui::WebView&, const std::string& url) override { events.push_back("commit " + url); }
  void DidReceivePageData(ui::WebView&, const std::string& data) override { events.push_back("data " + data); }
  void DidSubmitForm(ui::WebView&, const ui::WebRequest& request) override { forms.push_back(request); }
  void DidFinishNavigation(ui::WebView& view) override {
    events.push_back("finish");
    Recorder::DidFinishNavigation(view);
  }
  std::vector<ui::WebRequest> requests;
  std::vector<ui::WebRequest> forms;
  std::vector<std::string> events;
};

constexpr const char* kHtml = "HTTP/1.1 200 OK\r\nContent-Type: text/html";

TEST(WebKitWebViewTest, FormPostsRedirectsResponsesAndPageBodiesReachTheDelegate) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  SharedTestDisplay();
  ui::MainLoop loop;

  testing::LoopbackHttpServer server([](const testing::LoopbackHttpRequest& request) {
    if (request.target == "/login" && request.method == "POST") {
      return std::string("HTTP/1.1 303 See Other\r\nLocation: /in\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    if (request.target == "/in") return testing::LoopbackHttpServer::Reply(kHtml, "<p>signed in</p>");
    return testing::LoopbackHttpServer::Reply(
        kHtml,
        "<form method=post action=/login><input id=username name=username>"
        "<input id=password name=password type=password><button id=send>send</button></form>");
  });
  ShownView shown;
  auto watcher = std::make_shared<LoadWatcher>();
  shown.view->SetNavigationDelegate(watcher);
  shown.view->LoadRequest(server.Url("/login"));
  ASSERT_TRUE(RunGtkUntil([&] { return watcher->finished == 1 || !watcher->failures.empty(); }, 60s));
  ASSERT_TRUE(watcher->failures.empty());
  // The response, then the page's body, before the finish.
  ASSERT_EQ(watcher->events.size(), 3u);
  EXPECT_EQ(watcher->events[0], "commit " + server.Url("/login"));
  EXPECT_NE(watcher->events[1].find("id=password"), std::string::npos);
  EXPECT_EQ(watcher->events[2], "finish");

  // A value passed to a script function is data: quotes and script text in
  // it change nothing of what the function does.
  const std::string tricky = "a'b\"c\\');document.title='x';//\u2028\xc3\xa9";
  std::optional<ui::ScriptResult> filled;
  shown.view->CallScriptFunction(
      "document.getElementById('username').value=user;document.getElementById('password').value=password;"
      "return document.getElementById('username').value + '|' + document.title;",
      {{"user", "ann"}, {"password", tricky}}, [&](const ui::ScriptResult& r) { filled = r; });
  ASSERT_TRUE(RunGtkUntil([&] { return filled.has_value(); }, 30s));
  ASSERT_TRUE(filled->ok) << filled->error;
  EXPECT_EQ(filled->value, "ann|");

  // The form is sent: its navigation is judged, then its fields, the
  // password among them, come as that navigation's body; the redirect and
  // the page it leads to are told.
  watcher->events.clear();
  shown.view->EvaluateJavaScript("document.forms[0].submit()", {});
  ASSERT_TRUE(RunGtkUntil([&] { return watcher->finished == 2 || !watcher->failures.empty(); }, 60s));
  ASSERT_TRUE(watcher->failures.empty());
  ASSERT_GE(watcher->requests.size(), 3u);
  EXPECT_EQ(watcher->requests[1].url, server.Url("/login"));
  EXPECT_FALSE(watcher->requests[1].redirect);
  ASSERT_EQ(watcher->forms.size(), 1u);
  const ui::WebRequest& post = watcher->forms[0];
  EXPECT_EQ(post.url, server.Url("/login"));
  EXPECT_EQ(post.method, "POST");
  std::string expectedPassword;
  for (unsigned char ch : tricky) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      expectedPassword += char(ch);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", ch);
      expectedPassword += hex;
    }
  }
  EXPECT_EQ(post.body, "username=ann&password=" + expectedPassword);
  EXPECT_EQ(watcher->requests[2].url, server.Url("/in"));
  EXPECT_TRUE(watcher->requests[2].redirect);
  EXPECT_TRUE(watcher->requests[2].body.empty());
  const std::vector<std::string> expected{"redirect " + server.Url("/in"), "commit " + server.Url("/in"),
                                          "data <p>signed in</p>", "finish"};
  EXPECT_EQ(watcher->events, expected);

  // Sent through its button, the engine gives the fields before the
  // navigation is judged: they come as that request's body.
  shown.view->LoadRequest(server.Url("/login"));
  ASSERT_TRUE(RunGtkUntil([&] { return watcher->finished == 3 || !watcher->failures.empty(); }, 60s));
  watcher->requests.clear();
  watcher->forms.clear();
  shown.view->EvaluateJavaScript(
      "document.getElementById('username').value='bo';document.getElementById('password').value='pw';"
      "document.getElementById('send').click()",
      {});
  ASSERT_TRUE(RunGtkUntil([&] { return watcher->finished == 4 || !watcher->failures.empty(); }, 60s));
  std::vector<std::string> bodies;
  for (const auto& request : watcher->requests) bodies.push_back(request.body);
  for (const auto& request : watcher->forms) bodies.push_back("sent " + request.body);
  const std::vector<std::string> either[] = {{"username=bo&password=pw", ""}, {"", "", "sent username=bo&password=pw"}};
  EXPECT_TRUE(bodies == either[0] || bodies == either[1]) << ::testing::PrintToString(bodies);
}

}  // namespace
}  // namespace korvi::gtk
