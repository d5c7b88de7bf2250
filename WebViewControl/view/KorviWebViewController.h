// One gateway web console in a web view: loads its home page, keeps
// navigation on the console's host (an older console sends other hosts to the
// system), hands links of registered schemes to their handlers, turns load
// failures into alerts or quiet recoveries, asks the user about HTTP
// credentials and untrusted certificates for the URL-loading intercept and
// for the web engine,
// keeps the credential posted to the console's login form and fills the form
// on later visits, and can capture one cookie for a caller.
//
// Threads: main thread only. The intercept reaches it through its
// ProtocolHandlerLink, which posts every call to the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CommonControls/alert/KorviAlertView.h"
#include "WebViewControl/intercept/IHTTPProtocolHandler.h"
#include "WebViewControl/intercept/KorviHTTPProtocol.h"
#include "WebViewControl/view/IUrlSchemeHandler.h"
#include "foundation/core/Event.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/webview/WebView.h"

namespace korvi {

class KorviWebViewController : public ui::ViewController, public IHTTPProtocolHandler {
 public:
  enum class PromptKind : int {
    Credential = 0,
    RecoverableCertificate = 1,
    FatalCertificate = 2,
    FormCredential = 3,
    // Whether to keep the password a sign-in form sent.
    SaveFormCredential = 4,
  };
  enum class AutofillState : int { None = 0, Pending = 1, Done = 2 };
  enum LoadingState : int { kIdle = 0, kBusy = 1 };
  // The web view fills the screen's width and height as it changes.
  static constexpr int kFlexibleSize = 2 | 16;

  struct CookieCaptureRequest {
    std::string completionUrl;
    std::string cookieName;
  };
  struct CookieCaptureResult {
    bool found = false;
    std::string value;
  };

  // The web view's navigation delegate: each call is traced, then forwarded.
  class WkNavigationFlunky final : public ui::IWebNavigationDelegate {
   public:
    explicit WkNavigationFlunky(KorviWebViewController& owner) : owner_(&owner) {}
    void DecidePolicyForNavigation(ui::WebView& view, const ui::WebRequest& request, ui::WebNavigationType type,
                                   std::function<void(ui::WebNavigationPolicy)> decide) override;
    void DidStartProvisionalNavigation(ui::WebView& view) override;
    void DidFinishNavigation(ui::WebView& view) override;
    void DidFailNavigation(ui::WebView& view, const ui::WebError& error) override;
    void DidFailProvisionalNavigation(ui::WebView& view, const ui::WebError& error) override;
    // The web engine's own certificate and sign-in requests get the same
    // prompts as the intercept's.
    bool DecideServerTrust(ui::WebView& view, const ui::WebServerTrustChallenge& challenge,
                           std::function<void(bool)> decide) override;
    bool ProvideCredential(ui::WebView& view, const ui::WebCredentialChallenge& challenge,
                           std::function<void(std::optional<ui::WebCredential>)> answer) override;
    // An engine that loads by itself reports what the intercept would.
    void DidRedirectNavigation(ui::WebView& view, const std::string& url) override;
    void DidCommitNavigation(ui::WebView& view, const std::string& url) override;
    void DidReceivePageData(ui::WebView& view, const std::string& data) override;
    void DidSubmitForm(ui::WebView& view, const ui::WebRequest& request) override;

   private:
    KorviWebViewController* owner_;
  };

  KorviWebViewController(std::string homeUrl, std::string version);
  ~KorviWebViewController() override;

  Event<NoArgs> Closed;
  // The general setting that makes the login form submit itself once filled;
  // off when unset.
  std::function<bool()> FormsAuthAutoLogon;

  const std::string& Version() const { return version_; }
  const std::string& HomeUrl() const { return home_url_; }
  const std::string& CurrentUrl() const { return current_url_; }
  bool IsModernConsole() const;
  bool LoadHomeOnAppear = false;
  bool CookieCaptureMode() const { return cookie_capture_mode_; }
  const CookieCaptureRequest& CaptureRequest() const { return capture_request_; }
  const CookieCaptureResult& CaptureResult() const { return capture_result_; }
  void SetCaptureResult(CookieCaptureResult result) { capture_result_ = std::move(result); }

  // The handler must outlive this screen (the list screen owns it).
  void RegisterSchemeHandler(const std::string& scheme, IUrlSchemeHandler* handler);
  void StartCookieCapture(const std::string& completionUrl, const std::string& cookieName);
  void Reload();
  void LoadHome();

  // The navigation rules.
  bool ShouldStartLoad(const ui::WebRequest& request, ui::WebNavigationType type);
  bool IsLoginUrl(const std::string& url) const;
  // A form sent by a navigation already allowed (an engine that gives the
  // fields only then): a login form's user name and password are kept as
  // ShouldStartLoad keeps them from a post's body.
  void FormSubmitted(const ui::WebRequest& request);
  void LoadStarted();
  void LoadFinished();
  void LoadFailed(const ui::WebError& error);
  void SetLoadingState(int state);
  void ShowError(const std::string& message, bool closeOnDismissal);
  void OnPromptDismissed(int32_t button);
  static bool UrlsMatch(const std::string& a, const std::string& b);
  static bool ContainsLoginMarkers(const std::string& text);

  // IHTTPProtocolHandler (main thread, through the link). A null resolver:
  // the web engine's own request, answered through the challenge itself.
  void HandleServerTrustChallenge(std::shared_ptr<KorviHTTPProtocol> resolver,
                                  std::shared_ptr<AuthenticationChallenge> challenge) override;
  void HandleCredentialChallenge(std::shared_ptr<KorviHTTPProtocol> resolver,
                                 std::shared_ptr<AuthenticationChallenge> challenge) override;
  void TrackLoginPage(const UrlResponse& response) override;
  void UpdateCurrentUrl(const UrlResponse& response) override;
  void CheckLoginMarkers(const std::string& data) override;

  // Actions.
  void CloseAction();
  void RefreshAction();
  void StopAction();
  void BackAction();

  void ViewDidLoad() override;
  void ViewDidLayoutSubviews() override;
  void ViewDidAppear(bool animated) override;
  void ViewDidDisappear(bool animated) override;

  // State, for the screens around it and for tests.
  PromptKind CurrentPromptKind() const { return prompt_kind_; }
  AutofillState Autofill() const { return autofill_; }
  bool CertificateDeclined() const { return certificate_declined_; }
  bool CredentialCancelled() const { return credential_cancelled_; }
  bool LoginMarkersSeen() const { return login_markers_seen_; }
  int GetLoadingState() const { return loading_state_; }
  const std::optional<UrlCredential>& PendingFormCredential() const { return pending_form_credential_; }
  KorviAlertView* CurrentAlert() const { return alert_.get(); }
  bool HidesBackButton() const { return hides_back_button_; }
  const std::shared_ptr<ui::BarButtonItem>& LeftItem() const { return left_item_; }
  const std::shared_ptr<ui::BarButtonItem>& ActivityItem() const { return activity_item_; }

  // Outlets, set by the interface file; null once released.
  ui::WebView* WebView() const { return web_view_.get(); }
  ui::ActivityIndicator* ActivityDisplay() const { return activity_.get(); }
  ui::BarButtonItem* CloseButton() const { return close_.get(); }
  ui::NavigationBar* NavigationBar() const { return navigation_bar_.get(); }
  ui::Label* NavigationBarTitle() const { return navigation_bar_title_.get(); }
  ui::View* ProgressDisplay() const { return progress_.get(); }
  ui::BarButtonItem* RefreshButton() const { return refresh_.get(); }
  ui::BarButtonItem* StopButton() const { return stop_.get(); }
  ui::Label* TitleLabel() const { return title_label_.get(); }
  void ReleaseOutlets();

 private:
  friend struct KorviWebViewInterface;
  void ShowCredentialPrompt();
  void ShowCertificatePrompt();
  void ShowFormCredentialPrompt(const UrlCredential& stored);
  // Asks whether to keep the form's password for the page's protection space.
  void ShowSaveFormCredentialPrompt(const UrlCredential& sent, const ProtectionSpace& space);
  void ShowPrompt(std::shared_ptr<KorviAlertView> alert, PromptKind kind);
  void DropPrompt();
  // A new challenge replaces the pending one, which is cancelled, not left open.
  void ReplacePendingChallenge(std::shared_ptr<KorviHTTPProtocol> resolver,
                               std::shared_ptr<AuthenticationChallenge> challenge);
  void FillLoginForm(const UrlCredential& credential);
  void CaptureFormCredential(const ui::WebRequest& request);
  void Pop();
  void ApplyBarItems();

  const std::string home_url_;
  const std::string version_;
  std::string current_url_;
  std::shared_ptr<ProtocolHandlerLink> link_;
  std::shared_ptr<WkNavigationFlunky> flunky_;
  std::map<std::string, IUrlSchemeHandler*> scheme_handlers_;

  bool cookie_capture_mode_ = false;
  CookieCaptureRequest capture_request_;
  CookieCaptureResult capture_result_;

  std::shared_ptr<KorviAlertView> alert_;
  Subscription alert_dismissed_;
  Subscription error_dismissed_;
  std::shared_ptr<KorviHTTPProtocol> pending_resolver_;
  std::shared_ptr<AuthenticationChallenge> pending_challenge_;
  std::optional<UrlCredential> prefill_;
  std::optional<UrlCredential> pending_form_credential_;

  PromptKind prompt_kind_ = PromptKind::Credential;
  // The form's sign-in the save prompt asks about, and where it would be kept.
  std::optional<std::pair<UrlCredential, ProtectionSpace>> form_to_save_;
  bool certificate_declined_ = false;
  bool credential_cancelled_ = false;
  bool login_markers_seen_ = false;
  // The user accepted a server the platform did not trust: the saved
  // password is not put into its login form without asking.
  bool untrusted_accepted_ = false;
  // The user accepted such a server in this screen's own prompt: no password
  // goes to it without asking.
  bool certificate_accepted_here_ = false;
  int loading_state_ = kIdle;
  AutofillState autofill_ = AutofillState::None;
  bool navigation_started_ = true;
  bool hides_back_button_ = false;

  std::shared_ptr<ui::TapGestureRecognizer> bar_tap_;
  std::shared_ptr<ui::BarButtonItem> left_item_;
  std::shared_ptr<ui::BarButtonItem> activity_item_;

  std::shared_ptr<ui::WebView> web_view_;
  std::shared_ptr<ui::ActivityIndicator> activity_;
  std::shared_ptr<ui::BarButtonItem> close_;
  std::shared_ptr<ui::NavigationBar> navigation_bar_;
  std::shared_ptr<ui::Label> navigation_bar_title_;
  std::shared_ptr<ui::View> progress_;
  std::shared_ptr<ui::BarButtonItem> refresh_;
  std::shared_ptr<ui::BarButtonItem> stop_;
  std::shared_ptr<ui::Label> title_label_;
};

}  // namespace korvi
