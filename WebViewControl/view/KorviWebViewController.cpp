/*
 * Runs a web console's screen: it loads the console in a web view, keeps the bar items in step
 * with loading, puts challenges to the user, fills login forms from stored credentials and can
 * capture a cookie. Engine events arrive through WkNavigationFlunky; ShouldStartLoad,
 * TrackLoginPage and CheckLoginMarkers leave login state behind on which LoadFinished acts.
 * Challenges come from the intercept with a resolver, or from the engine with a null one, and one
 * is pending at a time. The user's answer returns through OnPromptDismissed, posted to the main
 * loop and dropped when link_ is no longer attached.
 */
#include "WebViewControl/view/KorviWebViewController.h"

#include <fmt/format.h>

#include <mutex>

#include "WebViewControl/helpers/AcceptedCertificates.h"
#include "WebViewControl/helpers/SafeParse.h"
#include "WebViewControl/helpers/WebRequestHelpers.h"
#include "WebViewControl/WebViewModuleLog.h"
#include "WebViewControl/helpers/WebViewTexts.h"
#include "WebViewControl/view/WebEngineChallenge.h"
#include "foundation/logging/LogModules.h"
#include "foundation/settings/ConfigStore.h"
#include "foundation/text/AsciiCase.h"
#include "platform/http/HttpUrl.h"
#include "platform/ui/Application.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"

namespace korvi {

namespace text = webview_text;

namespace {

bool ContainsIgnoringCase(const std::string& haystack, std::string_view needle) {
  return ascii::ToLower(haystack).find(ascii::ToLower(needle)) != std::string::npos;
}

std::string Trim(const std::string& value) {
  const auto first = value.find_first_not_of(" \t\r\n");
  // Blanks alone become empty, which OnPromptDismissed relies on to treat a blank user name as
  // none given.
  if (first == std::string::npos) return {};
  const auto last = value.find_last_not_of(" \t\r\n");
  return value.substr(first, last - first + 1);
}

// The path of a URL as written: from the authority's end to "?" or "#"; "/" when empty.
std::string PathOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return "/";
  // The search starts behind the three characters of "://". Looking for "?" and "#" as well keeps
  // a slash in the query from being taken for the path: h?next=/a gives "/", while h/a/b?x=1 gives
  // "/a/b".
  const auto slash = url.find_first_of("/?#", scheme + 3);
  if (slash == std::string::npos || url[slash] != '/') return "/";
  const auto end = url.find_first_of("?#", slash);
  return url.substr(slash, end == std::string::npos ? std::string::npos : end - slash);
}

std::string Format(std::string_view format, const auto&... args) {
  // The text is picked at run time, so its placeholders are not checked when building; one without
  // a matching argument throws here.
  return fmt::format(fmt::runtime(format), args...);
}

// The fill credential: the default when it has a password, else a credential
// of the space with the default's user name.
std::optional<UrlCredential> StoredCredentialFor(const ProtectionSpace& space) {
  auto& storage = CredentialStorage::Shared();
  const auto stored = storage.DefaultCredential(space);
  if (!stored) return std::nullopt;
  if (!stored->password.empty()) return stored;
  for (const auto& [user, credential] : storage.CredentialsFor(space)) {
    // Names compare without case: a default "Ann" without a password finds an entry "ann" that has
    // one. Entries without a password are passed over, so a result has one in either case.
    if (ascii::ToLower(user) == ascii::ToLower(stored->user) && !credential.password.empty()) return credential;
  }
  return std::nullopt;
}

// Same scheme, host and port (the scheme's default when none is written).
bool SameOrigin(const std::string& a, const std::string& b) {
  const auto left = HttpUrl::Parse(a);
  const auto right = HttpUrl::Parse(b);
  if (!left || !right) return false;
  // A port below 0 means none was written. An https address without a port thus equals one with
  // 443, and a scheme other than https counts as 80.
  auto portOf = [](const HttpUrl& url) { return url.port >= 0 ? url.port : (url.scheme == "https" ? 443 : 80); };
  return ascii::ToLower(left->scheme) == ascii::ToLower(right->scheme) &&
         ascii::ToLower(left->host) == ascii::ToLower(right->host) && portOf(*left) == portOf(*right);
}

}  // namespace

// The screen's interface file: its own bar with the title, the progress bar,
// the web view under them, and the bar items.
struct KorviWebViewInterface {
  static std::shared_ptr<ui::View> Build(ui::ViewController* owner) {
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    auto bar = std::make_shared<ui::NavigationBar>(ui::Rect(0, 0, 320, ui::NavigationBar::kHeight));
    auto barTitle = std::make_shared<ui::Label>(ui::Rect(60, 10, 200, 24));
    auto progress = std::make_shared<ui::View>(ui::Rect(0, ui::NavigationBar::kHeight, 320, 2));
    auto title = std::make_shared<ui::Label>(ui::Rect(0, 0, 200, 24));
    // Not added to root: ViewDidLoad makes it the custom view of a bar item instead.
    auto activity = std::make_shared<ui::ActivityIndicator>(ui::Rect(0, 0, 20, 20));
    auto web = ui::WebView::Create(ui::Rect(0, ui::NavigationBar::kHeight + 2, 320, 480 - ui::NavigationBar::kHeight - 2));
    bar->AddSubview(barTitle);
    for (const std::shared_ptr<ui::View>& v : std::vector<std::shared_ptr<ui::View>>{bar, progress, web}) {
      root->AddSubview(v);
    }
    if (auto* screen = dynamic_cast<KorviWebViewController*>(owner)) {
      screen->navigation_bar_ = bar;
      screen->navigation_bar_title_ = barTitle;
      screen->progress_ = progress;
      screen->title_label_ = title;
      screen->activity_ = activity;
      screen->web_view_ = web;
      screen->close_ = std::make_shared<ui::BarButtonItem>(std::string(text::kCloseTitle),
                                                           [screen](ui::BarButtonItem&) { screen->CloseAction(); });
      screen->refresh_ = std::make_shared<ui::BarButtonItem>(ui::BarSystemItem::None,
                                                             [screen](ui::BarButtonItem&) { screen->RefreshAction(); });
      screen->stop_ = std::make_shared<ui::BarButtonItem>(ui::BarSystemItem::None,
                                                          [screen](ui::BarButtonItem&) { screen->StopAction(); });
    }
    return root;
  }
  static void Register() {
    static std::once_flag once;
    std::call_once(once, [] { ui::InterfaceFiles::Register(text::kInterfaceName, &Build); });
  }
};

KorviWebViewController::KorviWebViewController(std::string homeUrl, std::string version)
    : ViewController(text::kInterfaceName),
      home_url_(std::move(homeUrl)),
      version_(std::move(version)),
      current_url_(home_url_) {
  KorviWebViewInterface::Register();
  SetTitle(home_url_);
  link_ = std::make_shared<ProtocolHandlerLink>(*this, home_url_);
  if (const auto url = HttpUrl::Parse(home_url_)) {
    // A failure here leaves the console without a handler in the intercept but does not stop the
    // screen: the web view still loads the address.
    try {
      KorviHTTPProtocol::Register(link_, url->host, WebRequestHelpers::GetPort(home_url_));
    } catch (const WebRequestError& e) {
      WebViewModuleLog().Warning("Console {0} not registered: {1}", home_url_, e.what());
    }
  }
  KorviHTTPProtocol::RegisterClass();
  flunky_ = std::make_shared<WkNavigationFlunky>(*this);
}

KorviWebViewController::~KorviWebViewController() {
  // Registry entries and late calls of the intercept go with the screen.
  link_->Detach();
  KorviHTTPProtocol::Unregister(link_.get());
  // Whoever raised the challenge is waiting for an answer, and after this nobody could give one.
  if (pending_challenge_) pending_challenge_->Cancel();
  alert_dismissed_.Close();
  error_dismissed_.Close();
  // The root view shares the web view, so dropping the outlet need not end it. Its delegate refers
  // to this screen and is taken off first.
  if (web_view_) web_view_->SetNavigationDelegate({});
  ReleaseOutlets();
}

bool KorviWebViewController::IsModernConsole() const {
  // An empty version counts as an older console, and text that is no number is judged by the
  // fallback. The answer decides which login paths count, which scripts fill the form, whether
  // login markers are required and whether links off the host stay in the web view.
  return !version_.empty() &&
         SafeParse::ParseIntOrDefault(version_, text::kOlderConsoleFallback) >= text::kModernConsoleVersion;
}

void KorviWebViewController::RegisterSchemeHandler(const std::string& scheme, IUrlSchemeHandler* handler) {
  // Stored in lower case because the lookups use lower case. The pointer is not owned, so the
  // handler must outlive its use here. A second registration replaces the first, and a null
  // handler leaves LoadFailed to treat the link as an ordinary failure.
  scheme_handlers_[ascii::ToLower(scheme)] = handler;
}

void KorviWebViewController::StartCookieCapture(const std::string& completionUrl, const std::string& cookieName) {
  // Changes what the left button says and does, and makes LoadFinished look for the cookie once
  // completionUrl has loaded. Called before ViewDidLoad, it has the first button read as a close
  // button; later, the next idle state brings that. The cleared result keeps an earlier capture
  // from passing for this one.
  cookie_capture_mode_ = true;
  capture_request_ = {completionUrl, cookieName};
  capture_result_ = {};
}

void KorviWebViewController::Reload() {
  // Loads the tracked address afresh, which is home after a reset page, so refreshing does not
  // repeat the reset.
  if (web_view_) web_view_->LoadRequest(current_url_);
}

void KorviWebViewController::LoadHome() {
  if (web_view_) web_view_->LoadRequest(home_url_);
}

void KorviWebViewController::ViewDidLoad() {
  left_item_ = std::make_shared<ui::BarButtonItem>(
      std::string(cookie_capture_mode_ ? text::kCloseTitle : text::kBackTitle),
      [this](ui::BarButtonItem&) { BackAction(); });
  activity_item_ = std::make_shared<ui::BarButtonItem>();
  activity_item_->SetCustomView(activity_);
  if (auto* navigation = GetNavigationController()) {
    bar_tap_ = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) {
      // A tap on the bar shows where the console is now.
      if (navigation_bar_title_) navigation_bar_title_->SetText(current_url_);
    });
    navigation->Bar().AddGestureRecognizer(bar_tap_);
    if (activity_) activity_->SetHidesWhenStopped(true);
    SetLoadingState(kIdle);
  }
  if (web_view_) {
    // Set before the first load, so that none of its events is missed.
    web_view_->SetNavigationDelegate(flunky_);
    auto store = ConfigStore::Store();
    web_view_->SetCustomUserAgent(store ? store->GetString(text::kUserAgentKey).value_or("") : std::string());
    web_view_->LoadRequest(home_url_);
  }
}

void KorviWebViewController::ViewDidLayoutSubviews() {
  if (!web_view_ || !IsViewLoaded()) return;
  const ui::Rect bounds = GetView().Bounds();
  const double top = ui::NavigationBar::kHeight + 2;
  // The offset is the one Build uses, the bar and the 2 units of the progress bar. A view no
  // taller than that gets a height of 0 instead of a negative one.
  web_view_->SetFrame({0, top, bounds.Width(), std::max(0.0, bounds.Height() - top)});
}

void KorviWebViewController::ViewDidAppear(bool) {
  ViewDidLayoutSubviews();
  if (LoadHomeOnAppear) {
    LoadHomeOnAppear = false;
    LoadHome();
  }
}

// Raised each time the view disappears, whether or not the screen was popped.
void KorviWebViewController::ViewDidDisappear(bool) { Closed.Raise(NoArgs{}); }

void KorviWebViewController::ApplyBarItems() {
  auto* navigation = GetNavigationController();
  // The bar belongs to the whole navigation stack. A console that goes on loading under another
  // screen must not put its items over that screen's.
  if (!navigation || navigation->Top() != this) return;
  navigation->Bar().SetRightItems({refresh_, stop_});
  navigation->Bar().SetLeftItems(left_item_ ? ui::BarItems{left_item_} : ui::BarItems{});
}

void KorviWebViewController::SetLoadingState(int state) {
  loading_state_ = state;
  if (state == kBusy) {
    left_item_ = activity_item_;
    if (activity_) {
      activity_->SetHidden(false);
      activity_->StartAnimating();
    }
    if (stop_) stop_->SetEnabled(true);
    if (refresh_) refresh_->SetEnabled(false);
  } else {
    if (activity_) activity_->StopAnimating();
    if (stop_) stop_->SetEnabled(false);
    if (refresh_) refresh_->SetEnabled(true);
    auto backOrClose = std::make_shared<ui::BarButtonItem>(
        std::string(cookie_capture_mode_ ? text::kCloseTitle : text::kBackTitle),
        [this](ui::BarButtonItem&) { BackAction(); });
    // Outside a capture and with nothing to go back to, the left item stays as it was. After a
    // load that is the activity item, whose stopped indicator hides itself, so the place looks
    // empty.
    if (cookie_capture_mode_) {
      left_item_ = backOrClose;
    } else if (web_view_ && web_view_->CanGoBack()) {
      hides_back_button_ = true;
      left_item_ = backOrClose;
    }
  }
  ApplyBarItems();
}

bool KorviWebViewController::ShouldStartLoad(const ui::WebRequest& request, ui::WebNavigationType) {
  navigation_started_ = true;
  const auto url = HttpUrl::Parse(request.url);
  const auto home = HttpUrl::Parse(home_url_);
  if (url && !url->host.empty() && home && ascii::ToLower(url->host) == ascii::ToLower(home->host)) {
    if (!IsLoginUrl(request.url)) {
      // Pending or Done means the last page tracked was a login page. Leaving it by a navigation
      // judged here, such as a followed link, is not taken as a sign-in that worked, so the typed
      // password is dropped and not offered for saving.
      if (autofill_ == AutofillState::Pending || autofill_ == AutofillState::Done) pending_form_credential_.reset();
    } else {
      CaptureFormCredential(request);
    }
    // A launch link can name the console's host too. It must not become current_url_, or the
    // refresh button would launch it again instead of loading the page.
    if (!scheme_handlers_.contains(ascii::ToLower(url->scheme))) {
      // An address with the reset text is remembered as home, so a reload starts over instead of
      // resetting once more.
      current_url_ = ContainsIgnoringCase(request.url, text::kResetText) ? home_url_ : request.url;
    }
    return true;
  }
  // Reached for other hosts and for addresses that do not parse. A modern console keeps them in
  // the web view; there a launch link the engine cannot load fails as unsupported, and LoadFailed
  // passes it to its handler. An older console's links are opened by the system and their
  // navigation is cancelled.
  if (IsModernConsole()) return true;
  ui::Application::Shared().OpenUrl(request.url);
  return false;
}

void KorviWebViewController::CaptureFormCredential(const ui::WebRequest& request) {
  // Without a body an earlier capture stays, so a navigation request that lacks it does not undo
  // what FormSubmitted has taken.
  if (request.body.empty()) return;
  const auto fields = WebRequestHelpers::ParseQueryString(request.body);
  const auto user = fields.find(std::string(text::kUserNameField));
  const auto password = fields.find(std::string(text::kPasswordField));
  if (user != fields.end() && password != fields.end()) {
    pending_form_credential_ = UrlCredential{user->second, password->second, CredentialPersistence::Permanent};
  }
}

void KorviWebViewController::FormSubmitted(const ui::WebRequest& request) {
  const auto url = HttpUrl::Parse(request.url);
  const auto home = HttpUrl::Parse(home_url_);
  // A form on a console page may post to another host; what is typed for that host is not
  // captured.
  if (!url || url->host.empty() || !home || ascii::ToLower(url->host) != ascii::ToLower(home->host)) return;
  if (IsLoginUrl(request.url)) CaptureFormCredential(request);
}

bool KorviWebViewController::IsLoginUrl(const std::string& url) const {
  // The constants compared below must be in lower case, or they would not match.
  const std::string path = ascii::ToLower(PathOf(url));
  if (IsModernConsole()) return path == text::kModernLoginPath;
  if (path != text::kOlderLoginPath && path != text::kOlderLoginPathB) return false;
  const auto parsed = HttpUrl::Parse(url);
  const auto query = WebRequestHelpers::ParseQueryString(parsed ? parsed->query : std::string());
  return !query.contains(std::string(text::kNotLoginQueryKey));
}

void KorviWebViewController::LoadStarted() { SetLoadingState(kBusy); }

void KorviWebViewController::TrackLoginPage(const UrlResponse& response) {
  // Judges one response for each navigation, the first after ShouldStartLoad; later ones find the
  // flag cleared and leave the login state alone.
  if (navigation_started_) {
    if (IsLoginUrl(response.url)) {
      // The first login page makes a fill due; a second in a row means the attempt did not get
      // through. For example, the form loads (Pending), LoadFinished fills it (Done), and the
      // refused form comes back (still Done), so the same password is not submitted over and over.
      // Another page resets this to None.
      autofill_ = autofill_ == AutofillState::None ? AutofillState::Pending : AutofillState::Done;
    } else {
      autofill_ = AutofillState::None;
    }
  }
  navigation_started_ = false;
}

void KorviWebViewController::CheckLoginMarkers(const std::string& data) {
  if (IsModernConsole() && autofill_ == AutofillState::Pending) {
    // Later data without the markers does not take this back, as a page can arrive in several
    // pieces. Data that comes when no fill is due clears it.
    if (ContainsLoginMarkers(data)) login_markers_seen_ = true;
  } else {
    login_markers_seen_ = false;
  }
}

bool KorviWebViewController::ContainsLoginMarkers(const std::string& text) {
  return ContainsIgnoringCase(text, text::kLoginMarkerA) && ContainsIgnoringCase(text, text::kLoginMarkerB);
}

void KorviWebViewController::UpdateCurrentUrl(const UrlResponse& response) {
  WebViewModuleLog().Info(log_module::kApp, "Console moved to {0}", response.url);
  current_url_ = ContainsIgnoringCase(response.url, text::kResetText) ? home_url_ : response.url;
}

void KorviWebViewController::FillLoginForm(const UrlCredential& credential) {
  if (!web_view_) return;
  // Only a page of the console's own host is filled; the script checks the
  // page it runs in again, since a load may have moved on meanwhile.
  const auto page = HttpUrl::Parse(web_view_->Url());
  const auto home = HttpUrl::Parse(home_url_);
  if (!page || !home || ascii::ToLower(page->host) != ascii::ToLower(home->host)) return;
  // Without a FormsAuthAutoLogon function the form is filled but left for the user to send.
  const bool submit = FormsAuthAutoLogon && FormsAuthAutoLogon();
  const std::string_view format = IsModernConsole() ? (submit ? text::kModernSubmitScript : text::kModernFillScript)
                                                    : (submit ? text::kOlderSubmitScript : text::kOlderFillScript);
  std::string host = ascii::ToLower(home->host);
  // An IPv6 host loses its brackets for the script: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // User name and password travel as arguments, not inside the script's text, so a quote in a
  // password cannot change the script.
  web_view_->CallScriptFunction(std::string(text::kFillOnHostOnly) + std::string(format),
                                {{std::string(text::kScriptArgUser), WebRequestHelpers::EscapeUriComponent(credential.user)},
                                 {std::string(text::kScriptArgPassword),
                                  WebRequestHelpers::EscapeUriComponent(credential.password)},
                                 {std::string(text::kScriptArgHost), host}},
                                nullptr);
}

void KorviWebViewController::LoadFinished() {
  const std::string pageUrl = web_view_ ? web_view_->Url() : current_url_;
  if (autofill_ == AutofillState::Pending) {
    std::optional<UrlCredential> fill;
    if (const auto space = WebRequestHelpers::ProtectionSpaceFor(pageUrl)) fill = StoredCredentialFor(*space);
    // A modern console is filled after its page data has shown both markers; an older one is
    // recognized by its address alone.
    if (fill && (!IsModernConsole() || login_markers_seen_)) {
      // A server that is trusted just by the user's word gets no stored password unasked: the
      // prompt shows it first, and the fill follows on confirmation.
      if (untrusted_accepted_) {
        ShowFormCredentialPrompt(*fill);
      } else {
        FillLoginForm(*fill);
      }
    }
    // Set whether or not anything was filled, so one login page gets one try.
    autofill_ = AutofillState::Done;
  } else if (autofill_ == AutofillState::None && pending_form_credential_) {
    // A password the user typed into a page is kept only once the user agrees.
    if (const auto space = WebRequestHelpers::ProtectionSpaceFor(pageUrl)) {
      // State None with a captured password means the form led to a page that is no login page,
      // which is taken as a sign-in that worked. After a refusal the state would be Done and
      // nothing is asked.
      ShowSaveFormCredentialPrompt(*pending_form_credential_, *space);
    }
    // Asked about once; the prompt keeps its own copy in form_to_save_.
    pending_form_credential_.reset();
  }
  SetLoadingState(kIdle);
  if (cookie_capture_mode_ && web_view_ && UrlsMatch(web_view_->Url(), capture_request_.completionUrl)) {
    const auto home = HttpUrl::Parse(home_url_);
    const std::string homeHost = home ? home->host : std::string();
    auto self = link_;  // the link tells whether the screen is still there
    web_view_->GetAllCookies([this, self, homeHost](std::vector<ui::WebCookie> cookies) {
      if (!self->Attached()) return;
      for (const auto& cookie : cookies) {
        // The domain must equal the home host exactly, so a cookie set for a parent domain does
        // not count. The first match ends the search, and an empty value leaves the result as not
        // captured.
        if (cookie.name == capture_request_.cookieName && cookie.domain == homeHost) {
          if (!cookie.value.empty()) capture_result_ = {true, cookie.value};
          break;
        }
      }
      // Closes with or without the cookie; capture_result_ tells which it was.
      CloseAction();
    });
  }
}

bool KorviWebViewController::UrlsMatch(const std::string& a, const std::string& b) {
  const auto left = HttpUrl::Parse(a);
  const auto right = HttpUrl::Parse(b);
  if (!left || !right) return false;
  auto portOf = [](const HttpUrl& url) { return url.port >= 0 ? url.port : (url.scheme == "https" ? 443 : 80); };
  auto same = [](std::string_view x, std::string_view y) { return ascii::ToLower(x) == ascii::ToLower(y); };
  // The scheme counts through its default port alone, and the fragment not at all. So https on
  // host h without a port matches http on h:443, and the path /a%62 matches /AB.
  return same(left->host, right->host) && portOf(*left) == portOf(*right) &&
         same(PercentDecode(PathOf(left->absolute)), PercentDecode(PathOf(right->absolute))) &&
         same(PercentDecode(left->query), PercentDecode(right->query));
}

void KorviWebViewController::LoadFailed(const ui::WebError& error) {
  const auto& log = WebViewModuleLog();
  log.Info(log_module::kApp, "Console load failed: {0} ({1} {2})", error.description, error.domain, error.code);
  const bool urlDomain = error.domain == ui::web_error::kUrlDomain;
  // A launch link ends up here because the engine cannot load its scheme. It is handled before the
  // general error path, which would show a message and close the screen.
  if (urlDomain && error.code == url_error::kUnsupportedUrl) {
    const auto url = HttpUrl::Parse(error.failingUrl);
    const auto handler = url ? scheme_handlers_.find(ascii::ToLower(url->scheme)) : scheme_handlers_.end();
    if (handler != scheme_handlers_.end() && handler->second != nullptr) {
      SetLoadingState(kIdle);
      try {
        handler->second->HandleSchemeUrl(error.failingUrl);
      } catch (const std::exception& e) {
        ShowError(e.what(), false);
      }
      return;
    }
  }
  // The user has just said no in a prompt, so the failure is expected: the screen closes without
  // an error message. Code and flag must both fit, since the same codes also arise without the
  // user's refusal. Both flags are cleared so that they do not silence a later failure.
  if (urlDomain && ((error.code == url_error::kServerCertificateUntrusted && certificate_declined_) ||
                    (error.code == url_error::kUserCancelledAuthentication && credential_cancelled_))) {
    certificate_declined_ = false;
    credential_cancelled_ = false;
    SetLoadingState(kIdle);
    Pop();
    return;
  }
  if (error.domain == ui::web_error::kWebKitDomain && error.code == ui::web_error::kFrameLoadInterrupted &&
      error.description == ui::web_error::kFrameLoadInterruptedText) {
    current_url_ = home_url_;
    if (web_view_) web_view_->LoadRequest(home_url_);
    return;
  }
  // A cancelled load, such as one the user stops, is neither shown as an error nor a reason to
  // close.
  if (urlDomain && error.code == url_error::kCancelled) return;
  log.Error("Console load failed: {0}", error.description);
  ShowError(error.description, true);
}

void KorviWebViewController::ShowError(const std::string& message, bool closeOnDismissal) {
  WebViewModuleLog().Info(log_module::kApp, "Console error shown: {0}", message);
  SetLoadingState(kIdle);
  auto alert = std::make_shared<KorviAlertView>(std::string(text::kErrorTitle), message, std::string(text::kDismissTitle),
                                                std::nullopt, kAlertStylePlain, this);
  // Ends the subscription to an earlier error, whose dismissal would otherwise still close the
  // screen after an error that should leave it open.
  error_dismissed_.Close();
  if (closeOnDismissal) {
    error_dismissed_ = alert->Dismissed.Subscribe([this, link = link_](const int32_t&) {
      // The pop waits for the alert's own dismissal to finish, and the screen may be gone by then.
      ui::MainLoop::Require().Post([this, link] {
        if (link->Attached()) Pop();
      });
    });
  }
  alert->Show();
}

void KorviWebViewController::ReplacePendingChallenge(std::shared_ptr<KorviHTTPProtocol> resolver,
                                                     std::shared_ptr<AuthenticationChallenge> challenge) {
  if (pending_challenge_ && pending_challenge_ != challenge) {
    WebViewModuleLog().Info(log_module::kApp, "A new challenge replaces the open one, which is cancelled");
    pending_challenge_->Cancel();
  }
  // The old prompt goes before the new challenge is stored, so its dismissal cannot be taken for
  // an answer to the new one.
  DropPrompt();
  pending_resolver_ = std::move(resolver);
  pending_challenge_ = std::move(challenge);
}

void KorviWebViewController::HandleCredentialChallenge(std::shared_ptr<KorviHTTPProtocol> resolver,
                                                       std::shared_ptr<AuthenticationChallenge> challenge) {
  WebViewModuleLog().Info(log_module::kApp, "Console asks for a credential for {0}", challenge->Host());
  const ProtectionSpace space = KorviHTTPProtocol::ProtectionSpaceOf(*challenge);
  // Once the user has accepted a certificate on this screen, the session's password is no longer
  // sent unasked, and the prompt below comes instead.
  if (!resolver && challenge->PreviousFailureCount() < 1 && !certificate_accepted_here_) {
    // The web engine's first request for a space whose password the user
    // gave in this run (kept for the session only, as the probe keeps the
    // one it signed in with): answered with it, as the intercept answers
    // with the proposed one. A refused one comes back with a failure count
    // and is asked for.
    const auto session = CredentialStorage::Shared().DefaultCredential(space);
    if (session && session->persistence == CredentialPersistence::ForSession && !session->password.empty()) {
      ReplacePendingChallenge(nullptr, nullptr);
      challenge->UseCredential({session->user, session->password});
      return;
    }
  }
  std::optional<UrlCredential> prefill;
  const auto& proposed = challenge->ProposedCredential();
  // The proposed credential is offered on the first attempt. After a refusal the stored one is
  // looked up instead, so the prompt does not simply repeat the proposal.
  if (challenge->PreviousFailureCount() < 1 && proposed && !proposed->password.empty()) {
    prefill = UrlCredential{proposed->user, proposed->password, CredentialPersistence::ForSession};
  } else {
    prefill = StoredCredentialFor(space);
  }
  // The moves leave resolver and challenge empty, so the space and the prefill had to be worked
  // out before. ShowCredentialPrompt reads the members set here.
  ReplacePendingChallenge(std::move(resolver), std::move(challenge));
  prefill_ = std::move(prefill);
  ShowCredentialPrompt();
}

void KorviWebViewController::HandleServerTrustChallenge(std::shared_ptr<KorviHTTPProtocol> resolver,
                                                        std::shared_ptr<AuthenticationChallenge> challenge) {
  ReplacePendingChallenge(std::move(resolver), std::move(challenge));
  ShowCertificatePrompt();
}

void KorviWebViewController::DropPrompt() {
  // Closed before the dismissal: button 0 is the cancel button, and the screen's own cleanup must
  // not count as the user's cancelling.
  alert_dismissed_.Close();
  if (alert_) {
    auto old = std::move(alert_);
    old->DismissWithButtonIndex(0);
  }
}

void KorviWebViewController::ShowPrompt(std::shared_ptr<KorviAlertView> alert, PromptKind kind) {
  DropPrompt();
  prompt_kind_ = kind;
  alert_ = std::move(alert);
  alert_dismissed_ = alert_->Dismissed.Subscribe([this](const int32_t& button) {
    // The answer runs after the alert's own dismissal has finished.
    ui::MainLoop::Require().Post([this, button, link = link_] {
      if (link->Attached()) OnPromptDismissed(button);
    });
  });
  alert_->Show();
}

void KorviWebViewController::ShowCredentialPrompt() {
  if (!pending_challenge_) return;
  const auto& failure = pending_challenge_->FailureResponse();
  // A challenge that comes after a refused answer says so, so the user knows
  // why the prompt is back.
  const bool refused = pending_challenge_->PreviousFailureCount() > 0;
  auto alert = std::make_shared<KorviAlertView>(
      std::string(text::kSignInTitle),
      Format(refused ? text::kSignInFailedFormat : text::kSignInFormat,
             failure ? failure->url : pending_challenge_->Host()),
      std::string(text::kCancelTitle), std::vector<std::string>{text::kDismissTitle}, kAlertStyleCredentials, this);
  // The answer is kept beyond this run only when the user asks for it.
  alert->SetOptionCaptionText(text::kKeepSignInCaption);
  if (prefill_) {
    alert->SetUserName(prefill_->user);
    if (!prefill_->password.empty()) alert->SetPassword(prefill_->password);
  }
  ShowPrompt(std::move(alert), PromptKind::Credential);
}

void KorviWebViewController::ShowCertificatePrompt() {
  if (!pending_challenge_ || pending_challenge_->Trust() == nullptr) return;
  const ServerTrustResult result = EvaluateServerTrust(*pending_challenge_->Trust());
  const std::string host = pending_challenge_->Host();
  const int32_t port = pending_challenge_->Port();
  // Just this result can be overruled by the user. For the others the prompt has no accept button,
  // so however it is closed, the certificate is refused.
  if (result == ServerTrustResult::RecoverableTrustFailure) {
    ShowPrompt(std::make_shared<KorviAlertView>(std::string(text::kCertificateTitle),
                                                Format(text::kRecoverableCertificateFormat, host, port),
                                                std::string(text::kCancelTitle),
                                                std::vector<std::string>{text::kAcceptTitle}, kAlertStylePlain, this),
               PromptKind::RecoverableCertificate);
  } else {
    ShowPrompt(std::make_shared<KorviAlertView>(std::string(text::kCertificateTitle),
                                                Format(text::kFatalCertificateFormat, host, port, static_cast<int>(result)),
                                                std::string(text::kCancelTitle), std::nullopt, kAlertStylePlain, this),
               PromptKind::FatalCertificate);
  }
}

void KorviWebViewController::ShowSaveFormCredentialPrompt(const UrlCredential& sent, const ProtectionSpace& space) {
  auto alert = std::make_shared<KorviAlertView>(std::string(text::kSaveFormTitle),
                                                Format(text::kSaveFormFormat, sent.user, space.host),
                                                std::string(text::kSaveFormDecline),
                                                std::vector<std::string>{text::kSaveFormConfirm}, kAlertStylePlain, this);
  ShowPrompt(std::move(alert), PromptKind::SaveFormCredential);
  // Setting this after the prompt is shown is early enough, since the answer is posted to the main
  // loop and cannot run before this method returns.
  form_to_save_ = std::make_pair(sent, space);
}

void KorviWebViewController::ShowFormCredentialPrompt(const UrlCredential& stored) {
  auto alert = std::make_shared<KorviAlertView>(std::string(text::kSignInTitle), Format(text::kFormSignInFormat, home_url_),
                                                std::string(text::kCancelTitle),
                                                std::vector<std::string>{text::kDismissTitle}, kAlertStyleCredentials, this);
  alert->SetUserName(stored.user);
  alert->SetPassword(stored.password);
  ShowPrompt(std::move(alert), PromptKind::FormCredential);
}

namespace {

// The intercept answers on its loading thread; the web engine's own requests
// are answered here, on the main thread.
void ResolveTrust(const std::shared_ptr<KorviHTTPProtocol>& resolver,
                  const std::shared_ptr<AuthenticationChallenge>& challenge, bool accept) {
  if (resolver) return resolver->ResolveServerTrust(accept, challenge);
  if (!challenge) return;
  if (accept) {
    challenge->UseServerTrust();
  } else {
    // Not cancelled as a credential challenge is: LoadFailed looks for a declined certificate
    // under the untrusted-certificate code, not under the cancelled-authentication one.
    challenge->ContinueWithoutCredential();
  }
}

void ResolveCredential(const std::shared_ptr<KorviHTTPProtocol>& resolver,
                       const std::shared_ptr<AuthenticationChallenge>& challenge,
                       std::optional<UrlCredential> credential, bool save) {
  if (resolver) {
    if (!credential) return resolver->ResolveCredential(std::nullopt, "", challenge, false);
    return resolver->ResolveCredential(credential->user, credential->password, challenge, save);
  }
  if (!challenge) return;
  if (!credential) return challenge->Cancel();
  // With a resolver the save flag is passed on; for the engine's own challenge the storing is done
  // here.
  if (save) CredentialStorage::Shared().SetDefaultCredential(*credential, KorviHTTPProtocol::ProtectionSpaceOf(*challenge));
  challenge->UseCredential({credential->user, credential->password});
}

}  // namespace

void KorviWebViewController::OnPromptDismissed(int32_t button) {
  // The member is freed before a branch can raise the next prompt, while the local keeps the alert
  // alive for reading its fields.
  auto alert = std::move(alert_);
  alert_dismissed_.Close();
  // Copies, because the branches clear the members before they answer. A challenge that follows
  // the answer must not find the old one still pending and cancel it.
  auto resolver = pending_resolver_;
  auto challenge = pending_challenge_;
  switch (prompt_kind_) {
    case PromptKind::RecoverableCertificate:
      pending_resolver_.reset();
      pending_challenge_.reset();
      if (!challenge) return;
      if (button == 0) {
        // Set before the answer goes out, so that LoadFailed finds it when the failure arrives.
        certificate_declined_ = true;
        ResolveTrust(resolver, challenge, false);
        SetLoadingState(kIdle);
      } else {
        // The first flag makes LoadFinished ask before it fills a form. It is also set for
        // certificates accepted earlier in the run, whereas the second is set just here and stops
        // the session's password from being used unasked.
        untrusted_accepted_ = true;
        certificate_accepted_here_ = true;
        ResolveTrust(resolver, challenge, true);
      }
      return;
    case PromptKind::FatalCertificate:
      pending_resolver_.reset();
      pending_challenge_.reset();
      // certificate_declined_ stays unset, so a failure that follows takes LoadFailed's general
      // path: the error is shown, and the screen closes after it.
      ResolveTrust(resolver, challenge, false);
      return;
    case PromptKind::Credential: {
      if (!challenge) return;
      if (button == 0) {
        pending_resolver_.reset();
        pending_challenge_.reset();
        credential_cancelled_ = true;
        ResolveCredential(resolver, challenge, std::nullopt, false);
        SetLoadingState(kIdle);
        return;
      }
      const std::string user = alert ? Trim(alert->UserName()) : std::string();
      if (user.empty()) {
        // A blank user name is no answer. The challenge stays pending, and the same prompt comes
        // back in a later turn of the loop.
        ui::MainLoop::Require().Post([this, link = link_] {
          if (link->Attached()) ShowCredentialPrompt();
        });
        return;
      }
      pending_resolver_.reset();
      pending_challenge_.reset();
      const bool save = alert && alert->OptionOn();
      ResolveCredential(resolver, challenge, UrlCredential{user, alert->Password(), CredentialPersistence::Permanent},
                        save);
      return;
    }
    case PromptKind::SaveFormCredential: {
      auto save = std::exchange(form_to_save_, std::nullopt);
      if (button != 0 && save) CredentialStorage::Shared().SetDefaultCredential(save->first, save->second);
      return;
    }
    case PromptKind::FormCredential:
      if (button != 0 && alert && !Trim(alert->UserName()).empty()) {
        // Nothing is stored here. The page may have changed while the prompt was open, so
        // FillLoginForm checks its host again.
        FillLoginForm(UrlCredential{Trim(alert->UserName()), alert->Password(), CredentialPersistence::Permanent});
      }
      return;
  }
}

void KorviWebViewController::Pop() {
  if (auto* navigation = GetNavigationController()) navigation->Pop(true);
}

void KorviWebViewController::CloseAction() {
  // A screen that was pushed is popped; one that was presented without a navigation controller is
  // dismissed by its presenter.
  if (GetNavigationController() != nullptr) {
    Pop();
  } else if (auto* presenting = Presenting()) {
    presenting->DismissPresented(true);
  }
}

void KorviWebViewController::RefreshAction() { Reload(); }

void KorviWebViewController::StopAction() {
  if (web_view_) web_view_->StopLoading();
}

void KorviWebViewController::BackAction() {
  if (cookie_capture_mode_) {
    CloseAction();
  } else if (web_view_ && web_view_->CanGoBack()) {
    web_view_->GoBack();
  }
}

void KorviWebViewController::ReleaseOutlets() {
  web_view_.reset();
  activity_.reset();
  close_.reset();
  navigation_bar_.reset();
  navigation_bar_title_.reset();
  progress_.reset();
  refresh_.reset();
  stop_.reset();
  title_label_.reset();
}

void KorviWebViewController::WkNavigationFlunky::DecidePolicyForNavigation(
    ui::WebView&, const ui::WebRequest& request, ui::WebNavigationType type,
    std::function<void(ui::WebNavigationPolicy)> decide) {
  // A page's link may carry a password in its query (a launch link does):
  // only the address before it is logged.
  WebViewModuleLog().Debug(log_module::kApp, "Navigation policy for {0}",
                           request.url.substr(0, request.url.find_first_of("?#")));
  // A redirect the engine follows within the console's scheme, host and
  // port is the console's own, as the intercept's connection follows it
  // without asking; one that leaves them is judged as a navigation.
  if (request.redirect && SameOrigin(request.url, owner_->HomeUrl())) {
    // Skipping ShouldStartLoad also keeps a password captured from the login form: the redirect
    // after a sign-in would otherwise count as leaving the login page and drop it before
    // LoadFinished can offer to save it.
    decide(ui::WebNavigationPolicy::Allow);
    return;
  }
  const bool allow = owner_->ShouldStartLoad(request, ui::WebNavigationType::Other);
  (void)type;
  decide(allow ? ui::WebNavigationPolicy::Allow : ui::WebNavigationPolicy::Cancel);
}

void KorviWebViewController::WkNavigationFlunky::DidRedirectNavigation(ui::WebView&, const std::string& url) {
  // Redirects allowed without ShouldStartLoad have not updated current_url_, so it is done here.
  UrlResponse response;
  response.url = url;
  owner_->UpdateCurrentUrl(response);
}

void KorviWebViewController::WkNavigationFlunky::DidCommitNavigation(ui::WebView&, const std::string& url) {
  UrlResponse response;
  response.url = url;
  owner_->TrackLoginPage(response);
}

void KorviWebViewController::WkNavigationFlunky::DidSubmitForm(ui::WebView&, const ui::WebRequest& request) {
  owner_->FormSubmitted(request);
}

void KorviWebViewController::WkNavigationFlunky::DidReceivePageData(ui::WebView&, const std::string& data) {
  owner_->CheckLoginMarkers(data);
}

void KorviWebViewController::WkNavigationFlunky::DidStartProvisionalNavigation(ui::WebView&) {
  WebViewModuleLog().Debug(log_module::kApp, "Navigation started");
  owner_->LoadStarted();
}

void KorviWebViewController::WkNavigationFlunky::DidFinishNavigation(ui::WebView&) {
  WebViewModuleLog().Debug(log_module::kApp, "Navigation finished");
  owner_->LoadFinished();
}

void KorviWebViewController::WkNavigationFlunky::DidFailNavigation(ui::WebView&, const ui::WebError& error) {
  WebViewModuleLog().Debug(log_module::kApp, "Navigation failed: {0}", error.code);
  owner_->LoadFailed(error);
}

bool KorviWebViewController::WkNavigationFlunky::DecideServerTrust(ui::WebView&,
                                                                  const ui::WebServerTrustChallenge& challenge,
                                                                  std::function<void(bool)> decide) {
  WebViewModuleLog().Debug(log_module::kApp, "Certificate of {0}:{1} not trusted: {2}", challenge.host, challenge.port,
                           challenge.verifyErrorText);
  if (AcceptedCertificates::IsAccepted(challenge.host, challenge.port, challenge.certificatePem)) {
    // The user accepted this very certificate for this server in this run
    // (when the console was checked); it is not asked about again, but it
    // stays a server nothing trusts.
    owner_->untrusted_accepted_ = true;
    decide(true);
    return true;
  }
  // Returns before the user has answered. The decision function travels in the challenge and is
  // called through it; the null resolver tells the prompt code to answer the challenge directly.
  owner_->HandleServerTrustChallenge(nullptr, std::make_shared<WebEngineChallenge>(challenge, std::move(decide)));
  return true;
}

bool KorviWebViewController::WkNavigationFlunky::ProvideCredential(
    ui::WebView&, const ui::WebCredentialChallenge& challenge,
    std::function<void(std::optional<ui::WebCredential>)> answer) {
  owner_->HandleCredentialChallenge(nullptr, std::make_shared<WebEngineChallenge>(challenge, std::move(answer)));
  return true;
}

void KorviWebViewController::WkNavigationFlunky::DidFailProvisionalNavigation(ui::WebView&, const ui::WebError& error) {
  WebViewModuleLog().Debug(log_module::kApp, "Provisional navigation failed: {0}", error.code);
  // A load that fails before it is committed is treated like one that fails later, so a refused
  // prompt or a launch link is recognized in both cases.
  owner_->LoadFailed(error);
}

}  // namespace korvi
