/*
 * Runs a navigation as a chain of main-loop steps: Navigate ends the load in progress and asks the
 * delegate, Begin sends the request, and Client turns the loading system's callbacks into posted
 * calls of the On handlers. Two guards hold the chain together. alive_ is watched through weak
 * pointers, so posted work does nothing once the view is destroyed; generation_ is raised by each
 * navigation and when StopLoading ends a load, so reports and decisions of an older one are
 * dropped. The back list changes only when a load finishes.
 */
#include "platform/webview/StandInWebView.h"

#include <algorithm>

#include "foundation/text/AsciiCase.h"
#include "platform/http/HttpUrl.h"
#include "platform/ui/MainLoop.h"

namespace korvi::ui {

namespace {

std::string Trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string HostOf(const std::string& url) {
  const auto parsed = HttpUrl::Parse(url);
  return parsed ? ascii::ToLower(parsed->host) : std::string();
}

// The path of url; "/" when it names none.
std::string PathOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return "/";
  const auto slash = url.find('/', scheme + 3);
  if (slash == std::string::npos) return "/";
  const auto end = url.find_first_of("?#", slash);
  return url.substr(slash, end == std::string::npos ? std::string::npos : end - slash);
}

// Matches the domain itself and its subdomains. The dot test keeps out names that merely end
// alike: for example.com, a.example.com has a dot at index 13 - 11 - 1 = 1 and matches, while
// myexample.com has y there and does not.
bool DomainMatches(const std::string& host, const std::string& domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

// The load's client: every call moves to the main loop and is dropped once
// the view is gone.
class StandInWebView::Client final : public IUrlProtocolClient {
 public:
  Client(StandInWebView* view, uint64_t generation)
      : view_(view), alive_(view->alive_), generation_(generation), loop_(&MainLoop::Require()) {}

  void DidReceiveResponse(UrlProtocol&, const UrlResponse& response, CacheStoragePolicy) override {
    Post([response](StandInWebView& v, uint64_t g) { v.OnResponse(g, response); });
  }
  void WasRedirectedToRequest(UrlProtocol&, const UrlRequest& request, const UrlResponse&) override {
    Post([request](StandInWebView& v, uint64_t g) { v.OnRedirect(g, request); });
  }
  void DidLoadData(UrlProtocol&, std::span<const char> data) override {
    // The bytes are copied because the work runs later, when the span may no longer point at them.
    Post([text = std::string(data.data(), data.size())](StandInWebView& v, uint64_t g) { v.OnData(g, text); });
  }
  void DidFinishLoading(UrlProtocol&) override {
    Post([](StandInWebView& v, uint64_t g) { v.OnFinished(g); });
  }
  void DidFailWithError(UrlProtocol&, const UrlError& error) override {
    Post([error](StandInWebView& v, uint64_t g) { v.OnFailed(g, error); });
  }

 private:
  void Post(std::function<void(StandInWebView&, uint64_t)> work) {
    loop_->Post([view = view_, alive = alive_, generation = generation_, work = std::move(work)] {
      // The raw view pointer is used only after alive locks. This work and the view's destruction
      // both belong to the main thread, so the view cannot go away between the check and the call.
      if (alive.lock()) work(*view, generation);
    });
  }

  StandInWebView* view_;
  std::weak_ptr<bool> alive_;
  uint64_t generation_;
  MainLoop* loop_;
};

StandInWebView::StandInWebView(Rect frame) : WebView(frame) {}

StandInWebView::~StandInWebView() {
  alive_.reset();
  CancelLoad();
}

void StandInWebView::StartLoad(const WebRequest& request, WebNavigationType type) {
  Navigate(request, type, -1);
}

void StandInWebView::ClickLink(const std::string& url) {
  WebRequest request;
  request.url = url;
  Navigate(std::move(request), WebNavigationType::LinkActivated, -1);
}

void StandInWebView::SubmitForm(const std::string& url, const std::string& body) {
  WebRequest request;
  request.url = url;
  request.method = "POST";
  request.body = body;
  request.headers["Content-Type"] = "application/x-www-form-urlencoded";
  Navigate(std::move(request), WebNavigationType::FormSubmitted, -1);
}

void StandInWebView::GoBack() {
  if (!CanGoBack()) return;
  WebRequest request;
  request.url = pages_[static_cast<std::size_t>(page_index_ - 1)];
  // page_index_ is left alone here; OnFinished moves it, so a back navigation that is refused or
  // fails leaves the view at its present entry.
  Navigate(std::move(request), WebNavigationType::BackForward, page_index_ - 1);
}

void StandInWebView::Navigate(WebRequest request, WebNavigationType type, int historyIndex) {
  RequireMainThread("StandInWebView::Navigate");
  // A new navigation ends the one in progress, which reports its cancellation.
  if (loading_) {
    const std::string failing = url_;
    CancelLoad();
    loading_ = false;
    const bool committed = committed_;
    if (auto delegate = NavigationDelegate()) {
      const WebError error{web_error::kUrlDomain, url_error::kCancelled, "cancelled", failing};
      if (committed) delegate->DidFailNavigation(*this, error);
      else delegate->DidFailProvisionalNavigation(*this, error);
    }
  }
  // Raising the number also voids an earlier navigation whose decision is still pending; loading_
  // is false for that one, so no cancellation is reported for it.
  const uint64_t generation = ++generation_;
  auto delegate = NavigationDelegate();
  if (!delegate) {
    Begin(std::move(request), type, generation, historyIndex);
    return;
  }
  // The decision comes later, as the engine asks: nothing loads until then.
  std::weak_ptr<bool> alive = alive_;
  MainLoop::Require().Post([this, alive, delegate, request, type, generation, historyIndex] {
    if (!alive.lock() || generation != generation_) return;
    // The flag is shared because the decision handler may be copied, and every copy must see that
    // an answer was given; only the first answer counts.
    auto decided = std::make_shared<bool>(false);
    delegate->DecidePolicyForNavigation(
        *this, request, type, [this, alive, request, type, generation, historyIndex, decided](WebNavigationPolicy policy) {
          if (*decided) return;
          *decided = true;
          // The answer may come long after the question, so both guards are tested again, alive
          // first because generation_ is a member of the view. A refusal simply ends here: nothing
          // was started, so no failure is reported.
          if (policy != WebNavigationPolicy::Allow || !alive.lock() || generation != generation_) return;
          Begin(request, type, generation, historyIndex);
        });
  });
}

void StandInWebView::Begin(WebRequest request, WebNavigationType, uint64_t generation, int historyIndex) {
  if (!user_agent_.empty()) request.headers["User-Agent"] = user_agent_;
  if (const std::string cookies = CookieHeaderFor(request.url); !cookies.empty()) request.headers["Cookie"] = cookies;
  sent_.push_back(request);
  loading_ = true;
  committed_ = false;
  target_index_ = historyIndex;
  url_ = request.url;
  if (auto delegate = NavigationDelegate()) delegate->DidStartProvisionalNavigation(*this);
  if (generation != generation_) return;  // the delegate started another navigation
  UrlRequest load;
  load.url = request.url;
  load.method = request.method;
  load.body = request.body;
  load.headers = request.headers;
  load_ = UrlLoadingSystem::Start(load, std::make_shared<Client>(this, generation));
}

// The response is the commit point: from here url_ is the address that answered, and a failure is
// reported as DidFailNavigation instead of as provisional. The old body is kept until now, so a
// load that fails earlier leaves PageBody as it was.
void StandInWebView::OnResponse(uint64_t generation, const UrlResponse& response) {
  if (generation != generation_ || !loading_) return;
  committed_ = true;
  url_ = response.url;
  body_.clear();
  for (const auto& [name, value] : response.headers) {
    if (ascii::ToLower(name) == "set-cookie") KeepCookie(value, response.url);
  }
}

void StandInWebView::OnRedirect(uint64_t generation, const UrlRequest& request) {
  if (generation != generation_ || !loading_) return;
  // Loading ends before Navigate is called, so the delegate gets no cancellation for the
  // redirected load.
  CancelLoad();
  loading_ = false;
  WebRequest next;
  next.url = request.url;
  next.method = request.method;
  next.body = request.body;
  Navigate(std::move(next), WebNavigationType::Other, -1);
}

void StandInWebView::OnData(uint64_t generation, std::string data) {
  if (generation != generation_ || !loading_) return;
  // The min keeps the unsigned subtraction from wrapping. With 10 bytes of room left, a 25-byte
  // chunk adds its first 10; later chunks add nothing, and the load still runs to its finish.
  const std::size_t room = kMaxPageBytes - std::min(kMaxPageBytes, body_.size());
  body_.append(data, 0, std::min(room, data.size()));
}

void StandInWebView::OnFinished(uint64_t generation) {
  if (generation != generation_ || !loading_) return;
  load_.reset();
  loading_ = false;
  // A back navigation updates its entry and keeps those after it; others cut the list after the
  // current page and append. With pages A, B, C, going back sets the index to 1; a link to D then
  // shrinks the list to A, B and puts D at index 2. Before the first page the index is -1, so the
  // resize gives an empty list.
  if (target_index_ >= 0 && target_index_ < static_cast<int>(pages_.size())) {
    page_index_ = target_index_;
    pages_[static_cast<std::size_t>(page_index_)] = url_;
  } else {
    pages_.resize(static_cast<std::size_t>(page_index_ + 1));
    pages_.push_back(url_);
    page_index_ = static_cast<int>(pages_.size()) - 1;
  }
  if (auto delegate = NavigationDelegate()) delegate->DidFinishNavigation(*this);
}

void StandInWebView::OnFailed(uint64_t generation, const UrlError& error) {
  if (generation != generation_ || !loading_) return;
  // Cleared before the delegate is called, so a navigation it starts from there finds no load to
  // cancel.
  load_.reset();
  loading_ = false;
  const WebError failure{web_error::kUrlDomain, error.code, error.description,
                         error.failingUrl.empty() ? url_ : error.failingUrl};
  if (auto delegate = NavigationDelegate()) {
    if (committed_) delegate->DidFailNavigation(*this, failure);
    else delegate->DidFailProvisionalNavigation(*this, failure);
  }
}

void StandInWebView::StopLoading() {
  if (!loading_) return;
  CancelLoad();
  loading_ = false;
  ++generation_;  // late reports of the stopped load are dropped
}

void StandInWebView::CancelLoad() { load_.reset(); }

void StandInWebView::EvaluateJavaScript(const std::string& script, std::function<void(const ScriptResult&)> completion) {
  scripts_.push_back(script);
  ScriptResult result = answerer_ ? answerer_(script) : ScriptResult{};
  if (!completion) return;
  std::weak_ptr<bool> alive = alive_;
  MainLoop::Require().Post([alive, completion = std::move(completion), result] {
    if (alive.lock()) completion(result);
  });
}

void StandInWebView::GetAllCookies(std::function<void(std::vector<WebCookie>)> completion) {
  if (!completion) return;
  std::weak_ptr<bool> alive = alive_;
  MainLoop::Require().Post([alive, completion = std::move(completion), cookies = cookies_] {
    if (alive.lock()) completion(cookies);
  });
}

void StandInWebView::SetCookie(WebCookie cookie) {
  // Name, domain and path together identify a cookie. The old one is erased before the limit is
  // tested, so replacing one in a full list of 300 evicts no other; the new one goes to the end
  // and counts as the newest.
  std::erase_if(cookies_, [&](const WebCookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  if (cookies_.size() >= kMaxCookies) cookies_.erase(cookies_.begin());
  cookies_.push_back(std::move(cookie));
}

void StandInWebView::KeepCookie(const std::string& setCookie, const std::string& responseUrl) {
  const std::string host = HostOf(responseUrl);
  if (host.empty()) return;
  WebCookie cookie;
  std::size_t start = 0;
  bool first = true;
  // The text id=7; Path=/app, 15 characters long, is cut at index 4 and then at its end; start
  // becomes 16 and the loop stops. The test is <= so that an empty header still yields one part,
  // whose empty name rejects it.
  while (start <= setCookie.size()) {
    const auto end = std::min(setCookie.find(';', start), setCookie.size());
    const std::string part = Trim(std::string_view(setCookie).substr(start, end - start));
    const auto equals = part.find('=');
    const std::string name = Trim(part.substr(0, equals));
    // Only the first = splits, so id=a=b keeps the value a=b; an attribute without one, such as
    // Secure, becomes a name with an empty value.
    const std::string value = equals == std::string::npos ? std::string() : Trim(part.substr(equals + 1));
    if (first) {
      if (name.empty()) return;
      cookie.name = name;
      cookie.value = value;
      first = false;
    } else if (ascii::ToLower(name) == "domain" && !value.empty()) {
      std::string domain = ascii::ToLower(value);
      if (domain.front() == '.') domain.erase(0, 1);
      // A site sets cookies for itself and its parent domains only.
      if (!DomainMatches(host, domain)) return;
      cookie.domain = domain;
    } else if (ascii::ToLower(name) == "path" && !value.empty() && value.front() == '/') {
      cookie.path = value;
    }
    start = end + 1;
  }
  if (cookie.domain.empty()) cookie.domain = host;
  SetCookie(std::move(cookie));
}

std::string StandInWebView::CookieHeaderFor(const std::string& url) const {
  const std::string host = HostOf(url);
  const std::string path = PathOf(url);
  std::string header;
  // Cookies go out in list order, joined as a=1; b=2. When none fits, the result is empty and
  // Begin adds no Cookie header.
  for (const auto& cookie : cookies_) {
    if (!DomainMatches(host, cookie.domain) || !path.starts_with(cookie.path)) continue;
    if (!header.empty()) header += "; ";
    header += cookie.name + "=" + cookie.value;
  }
  return header;
}

}  // namespace korvi::ui
