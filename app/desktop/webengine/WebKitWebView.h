// The web view on WebKitGTK: the UI layer's web view interface with a real
// engine behind it. Every navigation, including the page's own links, form
// posts and redirects, is put to the navigation delegate; loads report start,
// finish and failure with the loading layer's error codes; scripts run in the
// page; cookies come from the view's network session.
//
// An untrusted certificate is put to the navigation delegate's trust decision
// and an HTTP authentication request to its credential prompt; without a
// delegate's answer the certificate is refused (the load fails with the
// untrusted-certificate code) and the authentication cancelled (the load
// fails as cancelled authentication), so no certificate is trusted and no
// credential leaves without the user having been asked. A yes holds for the
// certificate on its host and port only (PortBoundCertificates): the same
// certificate on another port of the host is asked about again. This holds
// for the pages the view shows; the engine tells no certificate for a page's
// parts (images, scripts, frames), so those that a page takes from another
// port of an accepted host still pass by the engine's own acceptance.
//
// A navigation the delegate allows to a scheme the engine does not load (the
// app's own launch links, a mail address) never reaches the engine: it fails
// as an unsupported URL, a turn later, with the link as the failing URL.
//
// The engine loads pages itself, so the delegate also hears of each page's
// redirects, its response and its body, and of a form's fields when the form
// is sent (as the body of the form's navigation).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop/toolkit/GtkNativeView.h"
#include "platform/webview/WebView.h"

typedef struct _WebKitWebView WebKitWebView;

namespace korvi::gtk {

class WebKitWebView final : public ui::WebView, public IGtkNativeView {
 public:
  explicit WebKitWebView(ui::Rect frame);
  ~WebKitWebView() override;

  // Makes every ui::WebView::Create make a WebKit view.
  static void InstallAsFactory();

  GtkWidget* NativeWidget() const override;

  std::string Url() const override;
  bool IsLoading() const override;
  void StopLoading() override;
  bool CanGoBack() const override;
  void GoBack() override;
  void SetCustomUserAgent(std::string userAgent) override;
  std::string CustomUserAgent() const override { return userAgent_; }
  void EvaluateJavaScript(const std::string& script, std::function<void(const ui::ScriptResult&)> completion) override;
  void GetAllCookies(std::function<void(std::vector<ui::WebCookie>)> completion) override;
  // The arguments reach the page as the function's variables, never as text.
  void CallScriptFunction(const std::string& body, const std::map<std::string, std::string>& arguments,
                          std::function<void(const ui::ScriptResult&)> completion) override;

  // The engine's events, public for the signal handlers.
  struct Signals;
  class PendingTrust;
  class PendingCredential;

 protected:
  void StartLoad(const ui::WebRequest& request, ui::WebNavigationType type) override;

 private:
  ::WebKitWebView* view_ = nullptr;
  std::string userAgent_;
  // Shared with pending engine callbacks, which find it empty once the view
  // is gone.
  std::shared_ptr<WebKitWebView*> self_;
  bool failed_ = false;
  // The current load's authentication was cancelled: its end is reported as
  // a failure, not as the page.
  bool authCancelled_ = false;
  // True while StopLoading runs: the cancelled load reports nothing.
  bool stopping_ = false;
  // Counts the loads started, so a late answer about an older one is dropped.
  unsigned loadGeneration_ = 0;
  // The current load is not told to the delegate: a page refused for its
  // certificate, then the empty page that replaces it.
  bool quiet_ = false;
  // Loads of quietUrl_ the view started itself and that are still to start.
  unsigned quietStarts_ = 0;
  std::string quietUrl_;
  // Puts a refused page's certificate to the delegate once the empty page
  // that replaces it is in.
  std::function<void()> askAfterEmptyPage_;
  // The form navigation last judged, until the engine sends its form; the
  // fields of a form sent before its navigation is judged.
  std::optional<ui::WebRequest> form_request_;
  std::optional<std::string> form_fields_;
};

// A WebKit load failure in the loading layer's terms: the domain and code the
// web view reports. Exposed for the tests.
ui::WebError WebErrorFor(const std::string& engineDomain, int engineCode, const std::string& message,
                         const std::string& failingUrl);

// The engine's certificate flags (a GTlsCertificateFlags set) as the OpenSSL
// X509_V_ERR_* code of the gravest; X509_V_OK for none. Exposed for the tests.
int VerifyErrorForTlsFlags(unsigned flags);

}  // namespace korvi::gtk
