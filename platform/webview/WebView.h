// A view that shows web pages: the one interface every web engine of the app
// stands behind (the headless stand-in here, a real engine in a desktop front
// end). It asks its navigation delegate before each load, reports load start,
// finish and failure with the platform's error codes, runs scripts, keeps
// cookies, goes back, stops and sends the user agent it was given.
//
// Threads: main thread only. Completions run on the main thread, later (never
// inside the call that asked for them).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/UrlError.h"
#include "platform/ui/View.h"

namespace korvi::ui {

class WebView;

// One page request: the URL's absolute text, the method, the body of a form
// post and extra header fields.
struct WebRequest {
  std::string url;
  std::string method = "GET";
  std::string body;
  std::map<std::string, std::string> headers;
  // The engine follows a server's redirect to this URL; the page that asked
  // for it was already judged.
  bool redirect = false;
};

// Why a navigation started; the numbers are the platform's.
enum class WebNavigationType : int {
  LinkActivated = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5,
};

enum class WebNavigationPolicy : int { Cancel = 0, Allow = 1 };

// A load failure: the domain and code name the failure as the platform does.
struct WebError {
  std::string domain;
  int code = 0;
  std::string description;
  std::string failingUrl;  // the URL that failed; empty when unknown
};

// The error domains; the URL domain's codes are the loading layer's
// (url_error::k...), and the WebKit domain has one callers tell apart.
namespace web_error {
constexpr const char* kUrlDomain = "NSURLErrorDomain";
constexpr const char* kWebKitDomain = "WebKitErrorDomain";
// WebKit domain: a frame load was interrupted by a policy change.
constexpr int kFrameLoadInterrupted = 102;
constexpr const char* kFrameLoadInterruptedText = "Frame load interrupted";
}  // namespace web_error

struct WebCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
};

// A script's outcome: ok with the result as text, or the failure's text.
struct ScriptResult {
  bool ok = true;
  std::string value;
  std::string error;
};

// A server whose certificate the engine does not trust: the page asked for,
// the certificate and why it failed, for the user to judge.
struct WebServerTrustChallenge {
  std::string url;
  std::string host;
  int port = 0;
  std::string certificatePem;
  // The failure as an OpenSSL X509_V_ERR_* code and its text; the gravest
  // when the engine found several.
  int verifyError = 0;
  std::string verifyErrorText;
};

// A server (or proxy) that asks for a user name and password.
struct WebCredentialChallenge {
  std::string protocol;  // "http", "https"
  std::string host;
  int port = 0;
  std::string realm;
  std::string scheme;  // "Basic", "Digest", ...
  bool isProxy = false;
  int previousFailureCount = 0;
  // The credential the engine already holds for this space, if any (its
  // password may be empty).
  std::optional<std::string> proposedUser;
};

struct WebCredential {
  std::string user;
  std::string password;
};

// What the view tells its owner about navigations. Main thread.
class IWebNavigationDelegate {
 public:
  virtual ~IWebNavigationDelegate() = default;
  // decide must be called once, at once or later; until then nothing loads.
  virtual void DecidePolicyForNavigation(WebView& view, const WebRequest& request, WebNavigationType type,
                                         std::function<void(WebNavigationPolicy)> decide) = 0;
  virtual void DidStartProvisionalNavigation(WebView& view) = 0;
  virtual void DidFinishNavigation(WebView& view) = 0;
  // A failure after the page's first response arrived.
  virtual void DidFailNavigation(WebView& view, const WebError& error) = 0;
  // A failure before it arrived.
  virtual void DidFailProvisionalNavigation(WebView& view, const WebError& error) = 0;

  // The server's certificate is not trusted. Return true to take the
  // challenge and call decide once, at once or later: true trusts that
  // certificate for that host and loads the page again; false fails the load
  // as an untrusted certificate. Return false (the default) and the
  // certificate is refused.
  virtual bool DecideServerTrust(WebView&, const WebServerTrustChallenge&, std::function<void(bool trust)>) {
    return false;
  }
  // The server asks for a credential. Return true to take the challenge and
  // call answer once: a credential is sent, none cancels the authentication
  // (the load then fails as cancelled authentication). Return false (the
  // default) and the authentication is cancelled.
  virtual bool ProvideCredential(WebView&, const WebCredentialChallenge&,
                                 std::function<void(std::optional<WebCredential>)>) {
    return false;
  }

  // What an engine that loads pages by itself (not through the URL loading
  // system, whose intercept reports the same) tells of a page's load: the
  // redirects it follows, the page's response arriving (url: the page that
  // answered), and the page's whole body, given before DidFinishNavigation.
  virtual void DidRedirectNavigation(WebView&, const std::string& /*url*/) {}
  virtual void DidCommitNavigation(WebView&, const std::string& /*url*/) {}
  virtual void DidReceivePageData(WebView&, const std::string& /*data*/) {}
  // A form is sent by a navigation already allowed: the request with the
  // form's fields as its body (the engine gives them only then).
  virtual void DidSubmitForm(WebView&, const WebRequest& /*request*/) {}
};

class WebView : public View {
 public:
  using View::View;

  using Factory = std::function<std::shared_ptr<WebView>(Rect frame)>;
  // A new web view of the installed engine: the headless stand-in unless
  // SetFactory installed another.
  static std::shared_ptr<WebView> Create(Rect frame);
  // Installs the engine's factory; an empty one restores the stand-in.
  static void SetFactory(Factory factory);

  // Starts loading the request (after the delegate's decision). Every request
  // is kept in Requests(), in order.
  void LoadRequest(const WebRequest& request);
  void LoadRequest(std::string url);
  const std::vector<std::string>& Requests() const { return requests_; }

  // The delegate is held weakly; none: every navigation is allowed.
  void SetNavigationDelegate(std::weak_ptr<IWebNavigationDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<IWebNavigationDelegate> NavigationDelegate() const { return delegate_.lock(); }

  // The page shown or now loading; empty before the first load.
  virtual std::string Url() const = 0;
  virtual bool IsLoading() const = 0;
  // Stops the load in progress; no failure is reported for it.
  virtual void StopLoading() = 0;
  virtual bool CanGoBack() const = 0;
  virtual void GoBack() = 0;
  // Sent as the User-Agent of every request; empty: the engine's own.
  virtual void SetCustomUserAgent(std::string userAgent) = 0;
  virtual std::string CustomUserAgent() const = 0;
  // Runs script in the page; completion may be empty.
  virtual void EvaluateJavaScript(const std::string& script, std::function<void(const ScriptResult&)> completion) = 0;
  // Runs the body of a function in the page with arguments (names to
  // texts) that reach it as data, never as script text: a value cannot
  // change what the script does. The default passes them JSON-encoded.
  virtual void CallScriptFunction(const std::string& body, const std::map<std::string, std::string>& arguments,
                                  std::function<void(const ScriptResult&)> completion);
  // The cookie store's cookies, for every site.
  virtual void GetAllCookies(std::function<void(std::vector<WebCookie>)> completion) = 0;

 protected:
  // The engine's part of LoadRequest.
  virtual void StartLoad(const WebRequest& request, WebNavigationType type) = 0;

 private:
  std::vector<std::string> requests_;
  std::weak_ptr<IWebNavigationDelegate> delegate_;
};

}  // namespace korvi::ui
