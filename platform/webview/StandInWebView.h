// The headless web view: it asks its navigation delegate before each load,
// loads through the URL loading system (so registered protocol classes take
// their requests), reports load start, finish and failure with the loading
// layer's error codes, keeps the cookies that responses set and sends them
// back, keeps a back list, and records the scripts it is asked to run,
// answering each with the scripted answer (ok and empty unless told).
// A server redirect reported to it is a new navigation, asked for again.
//
// Threads: main thread only (MainLoop::Require()); the loads' callbacks are
// posted to the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/urlloading/UrlLoadingSystem.h"
#include "platform/webview/WebView.h"

namespace korvi::ui {

class StandInWebView final : public WebView {
 public:
  // A page's body beyond this is not kept (the view shows no page).
  static constexpr std::size_t kMaxPageBytes = 4 * 1024 * 1024;
  // Cookies kept at most; the oldest goes first.
  static constexpr std::size_t kMaxCookies = 300;

  explicit StandInWebView(Rect frame);
  ~StandInWebView() override;

  std::string Url() const override { return url_; }
  bool IsLoading() const override { return loading_; }
  void StopLoading() override;
  bool CanGoBack() const override { return page_index_ > 0; }
  void GoBack() override;
  void SetCustomUserAgent(std::string userAgent) override { user_agent_ = std::move(userAgent); }
  std::string CustomUserAgent() const override { return user_agent_; }
  void EvaluateJavaScript(const std::string& script, std::function<void(const ScriptResult&)> completion) override;
  void GetAllCookies(std::function<void(std::vector<WebCookie>)> completion) override;

  // What a user does on a page: follows a link, posts a form.
  void ClickLink(const std::string& url);
  void SubmitForm(const std::string& url, const std::string& body);

  // Scripts run so far, in order; the answer given to each.
  const std::vector<std::string>& Scripts() const { return scripts_; }
  void SetScriptAnswerer(std::function<ScriptResult(const std::string& script)> answerer) {
    answerer_ = std::move(answerer);
  }
  void SetCookie(WebCookie cookie);
  // The body of the page last committed, and the requests sent, as sent.
  const std::string& PageBody() const { return body_; }
  const std::vector<WebRequest>& SentRequests() const { return sent_; }
  // The pages of the back list, oldest first.
  const std::vector<std::string>& History() const { return pages_; }

 protected:
  void StartLoad(const WebRequest& request, WebNavigationType type) override;

 private:
  class Client;
  void Begin(WebRequest request, WebNavigationType type, uint64_t generation, int historyIndex);
  void OnResponse(uint64_t generation, const UrlResponse& response);
  void OnRedirect(uint64_t generation, const UrlRequest& request);
  void OnData(uint64_t generation, std::string data);
  void OnFinished(uint64_t generation);
  void OnFailed(uint64_t generation, const UrlError& error);
  void Navigate(WebRequest request, WebNavigationType type, int historyIndex);
  void CancelLoad();
  void KeepCookie(const std::string& setCookie, const std::string& responseUrl);
  std::string CookieHeaderFor(const std::string& url) const;

  std::string url_;
  std::string user_agent_;
  bool loading_ = false;
  bool committed_ = false;
  uint64_t generation_ = 0;  // the navigation that may still report
  int target_index_ = -1;    // the back-list entry a back navigation goes to
  std::vector<std::string> pages_;
  int page_index_ = -1;
  std::string body_;
  std::vector<WebRequest> sent_;
  std::vector<std::string> scripts_;
  std::function<ScriptResult(const std::string&)> answerer_;
  std::vector<WebCookie> cookies_;
  std::unique_ptr<UrlLoad> load_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvi::ui
