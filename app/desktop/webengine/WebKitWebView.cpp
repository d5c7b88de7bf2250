#include "app/desktop/webengine/WebKitWebView.h"

#include <gio/gio.h>
#include <openssl/x509_vfy.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "app/desktop/webengine/PortBoundCertificates.h"
#include "foundation/text/PercentEscapes.h"
#include "platform/http/UrlError.h"
#include "platform/ui/MainLoop.h"

namespace korvi::gtk {

namespace {

struct EngineErrorCode {
  GQuark (*domain)();
  int engineCode;
  int urlCode;
};

// Engine failures to the loading layer's codes; a failure of a listed domain
// with an unlisted code is kUnknown.
const std::array<EngineErrorCode, 16> kUrlCodes{{
    {webkit_network_error_quark, WEBKIT_NETWORK_ERROR_CANCELLED, url_error::kCancelled},
    {webkit_network_error_quark, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, url_error::kUnsupportedUrl},
    {webkit_network_error_quark, WEBKIT_NETWORK_ERROR_TRANSPORT, url_error::kCannotConnectToHost},
    {webkit_network_error_quark, WEBKIT_NETWORK_ERROR_FAILED, url_error::kUnknown},
    {g_resolver_error_quark, G_RESOLVER_ERROR_NOT_FOUND, url_error::kCannotFindHost},
    {g_resolver_error_quark, G_RESOLVER_ERROR_TEMPORARY_FAILURE, url_error::kCannotFindHost},
    {g_io_error_quark, G_IO_ERROR_HOST_NOT_FOUND, url_error::kCannotFindHost},
    {g_io_error_quark, G_IO_ERROR_CONNECTION_REFUSED, url_error::kCannotConnectToHost},
    {g_io_error_quark, G_IO_ERROR_HOST_UNREACHABLE, url_error::kCannotConnectToHost},
    {g_io_error_quark, G_IO_ERROR_NETWORK_UNREACHABLE, url_error::kCannotConnectToHost},
    {g_io_error_quark, G_IO_ERROR_TIMED_OUT, url_error::kTimedOut},
    {g_io_error_quark, G_IO_ERROR_CANCELLED, url_error::kCancelled},
    {g_io_error_quark, G_IO_ERROR_CONNECTION_CLOSED, url_error::kNetworkConnectionLost},
    {g_io_error_quark, G_IO_ERROR_BROKEN_PIPE, url_error::kNetworkConnectionLost},
    {g_io_error_quark, G_IO_ERROR_INVALID_DATA, url_error::kBadServerResponse},
    {g_tls_error_quark, G_TLS_ERROR_BAD_CERTIFICATE, url_error::kServerCertificateUntrusted},
}};

struct TlsFlagVerifyError {
  GTlsCertificateFlags flag;
  int verifyError;
};

// The engine's certificate flags as OpenSSL verification codes, gravest
// first: the first flag set names the failure. The engine's catch-all flag
// covers a bad signature, so it is never offered for acceptance.
const std::array<TlsFlagVerifyError, 7> kTlsFlagVerifyErrors{{
    {G_TLS_CERTIFICATE_REVOKED, X509_V_ERR_CERT_REVOKED},
    {G_TLS_CERTIFICATE_GENERIC_ERROR, X509_V_ERR_CERT_SIGNATURE_FAILURE},
    {G_TLS_CERTIFICATE_INSECURE, X509_V_ERR_CA_MD_TOO_WEAK},
    {G_TLS_CERTIFICATE_BAD_IDENTITY, X509_V_ERR_HOSTNAME_MISMATCH},
    {G_TLS_CERTIFICATE_UNKNOWN_CA, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
    {G_TLS_CERTIFICATE_EXPIRED, X509_V_ERR_CERT_HAS_EXPIRED},
    {G_TLS_CERTIFICATE_NOT_ACTIVATED, X509_V_ERR_CERT_NOT_YET_VALID},
}};

constexpr const char* kAuthenticationCancelledText = "The user cancelled authentication.";

// The schemes the engine loads itself. A navigation the delegate allows to
// any other (the app's own launch links among them) is not handed to the
// engine, which could only fail it with a policy error, but ignored and
// reported as an unsupported URL, as the URL loading system reports such a
// request, so the delegate can give the link to whoever handles its scheme.
// Local files are left out: a page never opens one.
constexpr std::array<const char*, 5> kEngineSchemes{{"http", "https", "about", "data", "blob"}};
constexpr const char* kUnsupportedUrlText = "unsupported URL";

// The engine's events reach the delegate from the toolkit's loop, outside a
// turn of the UI loop, after which the window follows the views: every
// handler that may have changed them asks for such a turn when it ends.
struct UiTurnAfter {
  UiTurnAfter() = default;
  UiTurnAfter(const UiTurnAfter&) = delete;
  UiTurnAfter& operator=(const UiTurnAfter&) = delete;
  ~UiTurnAfter() {
    if (ui::MainLoop* loop = ui::MainLoop::Current()) loop->Post([] {});
  }
};

// The most of a page's body handed to the delegate.
constexpr gsize kMaxPageDataBytes = 1024 * 1024;

// A form field's name or value as a form post writes it
// (application/x-www-form-urlencoded): unreserved characters as they are,
// the rest percent-encoded.
std::string FormEscape(const char* raw) {
  return percent::Encode(raw);
}

const std::string& Text(const char* text, std::string& holder) {
  holder = text ? text : "";
  return holder;
}

ui::WebNavigationType NavigationTypeOf(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return ui::WebNavigationType::LinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return ui::WebNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return ui::WebNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return ui::WebNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return ui::WebNavigationType::FormResubmitted;
    default: return ui::WebNavigationType::Other;
  }
}

ui::WebRequest RequestOf(WebKitURIRequest* request) {
  ui::WebRequest out;
  std::string holder;
  out.url = Text(webkit_uri_request_get_uri(request), holder);
  if (const char* method = webkit_uri_request_get_http_method(request)) out.method = method;
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.headers[name] = value;
  }
  return out;
}


// The password schemes a user can answer; nullptr for the others.
const char* PasswordSchemeName(WebKitAuthenticationScheme scheme) {
  switch (scheme) {
    case WEBKIT_AUTHENTICATION_SCHEME_DEFAULT: return "Default";
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC: return "Basic";
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST: return "Digest";
    case WEBKIT_AUTHENTICATION_SCHEME_HTML_FORM: return "Form";
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM: return "NTLM";
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE: return "Negotiate";
    default: return nullptr;
  }
}

ui::WebCredentialChallenge CredentialChallengeOf(WebKitAuthenticationRequest* request, const char* scheme) {
  ui::WebCredentialChallenge challenge;
  std::string holder;
  if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
    challenge.protocol = Text(webkit_security_origin_get_protocol(origin), holder);
    webkit_security_origin_unref(origin);
  }
  challenge.host = Text(webkit_authentication_request_get_host(request), holder);
  challenge.port = int(webkit_authentication_request_get_port(request));
  challenge.realm = Text(webkit_authentication_request_get_realm(request), holder);
  challenge.scheme = scheme;
  challenge.isProxy = webkit_authentication_request_is_for_proxy(request);
  challenge.previousFailureCount = webkit_authentication_request_is_retry(request) ? 1 : 0;
  if (WebKitCredential* proposed = webkit_authentication_request_get_proposed_credential(request)) {
    if (const char* user = webkit_credential_get_username(proposed)) challenge.proposedUser = user;
    webkit_credential_free(proposed);
  }
  return challenge;
}

ui::WebServerTrustChallenge TrustChallengeOf(const std::string& url, GTlsCertificate* certificate,
                                             GTlsCertificateFlags errors) {
  ui::WebServerTrustChallenge challenge;
  challenge.url = url;
  challenge.verifyError = VerifyErrorForTlsFlags(errors);
  challenge.verifyErrorText = X509_verify_cert_error_string(challenge.verifyError);
  if (GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    std::string holder;
    challenge.host = Text(g_uri_get_host(uri), holder);
    challenge.port = g_uri_get_port(uri);
    if (challenge.port < 0) challenge.port = 443;
    g_uri_unref(uri);
  }
  if (certificate) {
    gchar* pem = nullptr;
    g_object_get(certificate, "certificate-pem", &pem, nullptr);
    challenge.certificatePem = pem ? pem : "";
    g_free(pem);
  }
  return challenge;
}

bool EngineLoads(const std::string& url) {
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  // Without a scheme of its own the engine judges the address itself.
  bool loads = scheme == nullptr;
  for (const char* known : kEngineSchemes) loads = loads || g_ascii_strcasecmp(scheme, known) == 0;
  g_free(scheme);
  return loads;
}

}  // namespace

int VerifyErrorForTlsFlags(unsigned flags) {
  for (const TlsFlagVerifyError& entry : kTlsFlagVerifyErrors) {
    if (flags & entry.flag) return entry.verifyError;
  }
  return flags != 0 ? X509_V_ERR_UNSPECIFIED : X509_V_OK;
}

// An authentication request waiting for the delegate's answer. It is
// answered once; one dropped unanswered is cancelled, so the engine never
// waits for ever. After a cancel the engine either ends the load as
// cancelled or shows the server's refusal page; the view reports either as
// cancelled authentication. The credential is handed straight to the engine and never kept or
// logged.
class WebKitWebView::PendingCredential {
 public:
  PendingCredential(std::weak_ptr<WebKitWebView*> view, WebKitAuthenticationRequest* request)
      : view_(std::move(view)), request_(WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request))) {}
  ~PendingCredential() {
    Cancel();
    g_object_unref(request_);
  }
  PendingCredential(const PendingCredential&) = delete;
  PendingCredential& operator=(const PendingCredential&) = delete;

  void Cancel() {
    if (answered_) return;
    answered_ = true;
    if (auto holder = view_.lock(); holder && *holder) (*holder)->authCancelled_ = true;
    webkit_authentication_request_cancel(request_);
  }

  void Answer(const std::optional<ui::WebCredential>& credential) {
    if (!credential) return Cancel();
    if (answered_) return;
    answered_ = true;
    WebKitCredential* answer = webkit_credential_new(credential->user.c_str(), credential->password.c_str(),
                                                     WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request_, answer);
    webkit_credential_free(answer);
  }

 private:
  std::weak_ptr<WebKitWebView*> view_;
  WebKitAuthenticationRequest* request_;
  bool answered_ = false;
};

// A certificate waiting for the delegate's decision: a yes trusts it for its
// host and port (the engine's session is told the host, our table the port
// too) and loads the page again; a no (or no answer at all) fails the load as
// untrusted. Nothing happens once the view is gone.
class WebKitWebView::PendingTrust {
 public:
  PendingTrust(std::weak_ptr<WebKitWebView*> view, GTlsCertificate* certificate, std::string failingUrl)
      : url(std::move(failingUrl)),
        view_(std::move(view)),
        certificate_(certificate ? G_TLS_CERTIFICATE(g_object_ref(certificate)) : nullptr) {}
  ~PendingTrust() {
    Decide(false);
    if (certificate_) g_object_unref(certificate_);
  }
  PendingTrust(const PendingTrust&) = delete;
  PendingTrust& operator=(const PendingTrust&) = delete;

  void Decide(bool trust) {
    if (decided_) return;
    decided_ = true;
    auto holder = view_.lock();
    WebKitWebView* self = holder ? *holder : nullptr;
    if (!self) return;
    const ui::WebServerTrustChallenge challenge = TrustChallengeOf(url, nullptr, GTlsCertificateFlags(0));
    if (trust && certificate_ && !challenge.host.empty()) {
      PortBoundCertificates::Shared().Accept(challenge.host, challenge.port, certificate_);
      webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(self->view_),
                                                            certificate_, challenge.host.c_str());
      LoadLater(view_, url);
      return;
    }
    if (auto delegate = self->NavigationDelegate()) {
      delegate->DidFailProvisionalNavigation(
          *self, ui::WebError{ui::web_error::kUrlDomain, url_error::kServerCertificateUntrusted,
                              "The certificate for this server is invalid.", url});
    }
  }

  const std::string url;

 private:
  // The engine is still inside its failure's signal; the page is loaded
  // again from the main loop, straight through the engine, so the delegate's
  // navigation policy still decides.
  static void LoadLater(std::weak_ptr<WebKitWebView*> view, std::string url) {
    struct Load {
      std::weak_ptr<WebKitWebView*> view;
      std::string url;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Load> load(static_cast<Load*>(data));
          auto holder = load->view.lock();
          if (holder && *holder) webkit_web_view_load_uri((*holder)->view_, load->url.c_str());
          return G_SOURCE_REMOVE;
        },
        new Load{std::move(view), std::move(url)}, nullptr);
  }


  std::weak_ptr<WebKitWebView*> view_;
  GTlsCertificate* certificate_;
  bool decided_ = false;
};

ui::WebError WebErrorFor(const std::string& engineDomain, int engineCode, const std::string& message,
                         const std::string& failingUrl) {
  ui::WebError error{ui::web_error::kUrlDomain, url_error::kUnknown, message, failingUrl};
  if (engineDomain == g_quark_to_string(webkit_policy_error_quark())) {
    // The engine's own policy failures keep their code in the WebKit domain.
    error.domain = ui::web_error::kWebKitDomain;
    error.code = engineCode;
    if (engineCode == ui::web_error::kFrameLoadInterrupted) error.description = ui::web_error::kFrameLoadInterruptedText;
    return error;
  }
  if (engineDomain == g_quark_to_string(g_tls_error_quark())) error.code = url_error::kSecureConnectionFailed;
  for (const EngineErrorCode& entry : kUrlCodes) {
    if (engineDomain == g_quark_to_string(entry.domain()) && engineCode == entry.engineCode) error.code = entry.urlCode;
  }
  return error;
}

struct WebKitWebView::Signals {
  static gboolean DecidePolicy(::WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    UiTurnAfter turn;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* self = static_cast<WebKitWebView*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    ui::WebRequest request = RequestOf(webkit_navigation_action_get_request(action));
    // The empty page that replaces a refused one is the view's own doing.
    if (self->quietStarts_ > 0 && request.url == self->quietUrl_) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    request.redirect = webkit_navigation_action_is_redirect(action);
    const ui::WebNavigationType navigation = NavigationTypeOf(webkit_navigation_action_get_navigation_type(action));
    // The engine gives no request body: a form's fields come with its
    // submission, which the engine announces once this navigation is allowed.
    // The engine announces the fields either before the form's navigation
    // is judged (a form the user sends) or after (a form a script sends).
    if (!request.redirect) {
      std::optional<std::string> fields = std::exchange(self->form_fields_, std::nullopt);
      self->form_request_.reset();
      if (navigation == ui::WebNavigationType::FormSubmitted || navigation == ui::WebNavigationType::FormResubmitted) {
        if (fields) {
          request.body = std::move(*fields);
        } else {
          self->form_request_ = request;
        }
      }
    }
    auto delegate = self->NavigationDelegate();
    if (!delegate) return FALSE;
    // The decision may come later; the engine waits for it while it holds a reference.
    g_object_ref(decision);
    auto decided = std::make_shared<bool>(false);
    const bool engineLoads = EngineLoads(request.url);
    delegate->DecidePolicyForNavigation(
        *self, request, navigation,
        [decision, decided, engineLoads, view = std::weak_ptr<WebKitWebView*>(self->self_),
         url = request.url](ui::WebNavigationPolicy policy) {
          if (*decided) return;
          *decided = true;
          if (policy == ui::WebNavigationPolicy::Allow && engineLoads) {
            webkit_policy_decision_use(decision);
          } else {
            webkit_policy_decision_ignore(decision);
          }
          g_object_unref(decision);
          if (policy == ui::WebNavigationPolicy::Allow && !engineLoads) ReportUnsupported(view, url);
        });
    return TRUE;
  }

  // An allowed navigation the engine cannot load fails as an unsupported URL,
  // on a later turn of the toolkit's loop, as the engine's own failures
  // come: the delegate hears of it outside its own decision.
  static void ReportUnsupported(std::weak_ptr<WebKitWebView*> view, std::string url) {
    struct Pending {
      std::weak_ptr<WebKitWebView*> view;
      std::string url;
    };
    g_idle_add_once(
        [](gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          UiTurnAfter turn;
          auto holder = pending->view.lock();
          WebKitWebView* self = holder ? *holder : nullptr;
          if (!self) return;
          if (auto delegate = self->NavigationDelegate()) {
            delegate->DidFailProvisionalNavigation(
                *self, ui::WebError{ui::web_error::kUrlDomain, url_error::kUnsupportedUrl, kUnsupportedUrlText,
                                    std::move(pending->url)});
          }
        },
        new Pending{std::move(view), std::move(url)});
  }

  static void LoadChanged(::WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    UiTurnAfter turn;
    auto* self = static_cast<WebKitWebView*>(data);
    auto delegate = self->NavigationDelegate();
    if (event == WEBKIT_LOAD_STARTED) {
      self->quiet_ = self->quietStarts_ > 0 && self->Url() == self->quietUrl_;
      if (self->quiet_) {
        --self->quietStarts_;
        return;
      }
      // Another page came before the empty one: the refused page is left
      // behind with its question.
      self->quietStarts_ = 0;
      self->askAfterEmptyPage_ = nullptr;
      self->failed_ = false;
      self->authCancelled_ = false;
      ++self->loadGeneration_;
      if (delegate) delegate->DidStartProvisionalNavigation(*self);
    } else if (self->quiet_) {
      // Once the empty page is in, nothing of the refused one shows: the
      // certificate is put to the delegate now.
      if (event == WEBKIT_LOAD_FINISHED && self->quietStarts_ == 0) AskAfterEmptyPage(self);
      return;
    } else if (event == WEBKIT_LOAD_REDIRECTED) {
      if (delegate) delegate->DidRedirectNavigation(*self, self->Url());
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      if (RefuseUnacceptedCertificate(self)) return;
      if (delegate) delegate->DidCommitNavigation(*self, self->Url());
    } else if (event == WEBKIT_LOAD_FINISHED && !self->failed_) {
      if (!delegate) return;
      if (self->authCancelled_) {
        // What arrived is the server's refusal, not the page.
        self->authCancelled_ = false;
        delegate->DidFailNavigation(*self, ui::WebError{ui::web_error::kUrlDomain, url_error::kUserCancelledAuthentication,
                                                        kAuthenticationCancelledText, self->Url()});
        return;
      }
      WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
      if (!resource) return delegate->DidFinishNavigation(*self);
      // The page's body goes to the delegate before the finish, as the
      // intercept's data notifications do; a newer load drops both.
      struct Pending {
        std::weak_ptr<WebKitWebView*> view;
        unsigned generation;
      };
      webkit_web_resource_get_data(
          resource, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            gsize length = 0;
            UiTurnAfter turn;
            GError* error = nullptr;
            guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, &error);
            std::string body;
            if (bytes) body.assign(reinterpret_cast<const char*>(bytes), std::min<gsize>(length, kMaxPageDataBytes));
            g_free(bytes);
            if (error) g_error_free(error);
            auto holder = pending->view.lock();
            WebKitWebView* self = holder ? *holder : nullptr;
            if (!self || self->loadGeneration_ != pending->generation || self->failed_) return;
            auto delegate = self->NavigationDelegate();
            if (!delegate) return;
            delegate->DidReceivePageData(*self, body);
            delegate->DidFinishNavigation(*self);
          },
          new Pending{self->self_, self->loadGeneration_});
    }
  }

  // A form is being sent: its text fields (password fields among them)
  // become the body of the form's navigation: in the request judged next,
  // or told to the delegate when that navigation was judged already. The
  // values stay in memory only and are never logged.
  static void SubmitForm(::WebKitWebView*, WebKitFormSubmissionRequest* request, gpointer data) {
    UiTurnAfter turn;
    auto* self = static_cast<WebKitWebView*>(data);
    GPtrArray* names = nullptr;
    GPtrArray* values = nullptr;
    std::string body;
    if (webkit_form_submission_request_list_text_fields(request, &names, &values) && names && values) {
      for (guint i = 0; i < names->len && i < values->len; ++i) {
        const char* name = static_cast<const char*>(g_ptr_array_index(names, i));
        const char* value = static_cast<const char*>(g_ptr_array_index(values, i));
        if (!name || !*name) continue;
        if (!body.empty()) body += '&';
        body += FormEscape(name) + "=" + FormEscape(value ? value : "");
      }
    }
    std::optional<ui::WebRequest> sent = std::exchange(self->form_request_, std::nullopt);
    if (!sent) self->form_fields_ = body;
    webkit_form_submission_request_submit(request);
    auto delegate = self->NavigationDelegate();
    if (!sent || !delegate) return;
    sent->body = std::move(body);
    delegate->DidSubmitForm(*self, *sent);
  }

  static gboolean LoadFailed(::WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
    UiTurnAfter turn;
    auto* self = static_cast<WebKitWebView*>(data);
    self->failed_ = true;
    if (self->quiet_) {
      if (self->quietStarts_ == 0) AskAfterEmptyPage(self);
      return TRUE;
    }
    ui::WebError mapped =
        WebErrorFor(g_quark_to_string(error->domain), error->code, error->message ? error->message : "", uri ? uri : "");
    // The engine ends a load whose sign-in was cancelled as merely cancelled.
    if (std::exchange(self->authCancelled_, false) && mapped.domain == ui::web_error::kUrlDomain &&
        mapped.code == url_error::kCancelled) {
      mapped.code = url_error::kUserCancelledAuthentication;
      mapped.description = kAuthenticationCancelledText;
    }
    // A stopped load reports nothing, as StopLoading promises.
    if (mapped.domain == ui::web_error::kUrlDomain && mapped.code == url_error::kCancelled && self->stopping_) return TRUE;
    auto delegate = self->NavigationDelegate();
    if (!delegate) return TRUE;
    // Before the page's first response (started, redirected) the failure is provisional.
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
      delegate->DidFailProvisionalNavigation(*self, mapped);
    } else {
      delegate->DidFailNavigation(*self, mapped);
    }
    return TRUE;
  }

  static gboolean TlsErrors(::WebKitWebView*, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags errors,
                            gpointer data) {
    UiTurnAfter turn;
    auto* self = static_cast<WebKitWebView*>(data);
    self->failed_ = true;
    AskTrust(self, certificate, errors, uri ? uri : "");
    return TRUE;
  }

  // Puts the certificate to the delegate's trust decision. The delegate may
  // close the view while it decides: nothing of the view is touched after.
  static void AskTrust(WebKitWebView* self, GTlsCertificate* certificate, GTlsCertificateFlags errors,
                       const std::string& url) {
    auto delegate = self->NavigationDelegate();
    if (!delegate) return;
    auto pending = std::make_shared<PendingTrust>(self->self_, certificate, url);
    const bool taken = delegate->DecideServerTrust(*self, TrustChallengeOf(pending->url, certificate, errors),
                                                   [pending](bool trust) { pending->Decide(trust); });
    if (!taken) pending->Decide(false);
  }

  // A committed page whose certificate has errors came through only because
  // of an acceptance in the engine's session, which holds for a host on every
  // port: unless the user accepted this certificate for this host and port,
  // the page is stopped and replaced by an empty one, and once that is in,
  // its certificate is put to the delegate as any other untrusted one.
  static bool RefuseUnacceptedCertificate(WebKitWebView* self) {
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = GTlsCertificateFlags(0);
    if (!webkit_web_view_get_tls_info(self->view_, &certificate, &errors) || errors == 0) return false;
    const std::string url = self->Url();
    const ui::WebServerTrustChallenge where = TrustChallengeOf(url, nullptr, GTlsCertificateFlags(0));
    if (certificate && PortBoundCertificates::Shared().Admits(where.host, where.port, certificate)) return false;
    self->failed_ = true;
    // The refused load's own end, and the empty page's load, tell nothing.
    self->quiet_ = true;
    self->stopping_ = true;
    webkit_web_view_stop_loading(self->view_);
    self->stopping_ = false;
    ++self->quietStarts_;
    self->quietUrl_ = url;
    // The certificate is the engine's: held until the delegate is asked.
    std::shared_ptr<GTlsCertificate> held(certificate ? G_TLS_CERTIFICATE(g_object_ref(certificate)) : nullptr,
                                          [](GTlsCertificate* held) {
                                            if (held) g_object_unref(held);
                                          });
    self->askAfterEmptyPage_ = [self, held, errors, url] { AskTrust(self, held.get(), errors, url); };
    webkit_web_view_load_alternate_html(self->view_, "", url.c_str(), nullptr);
    return true;
  }

  static void AskAfterEmptyPage(WebKitWebView* self) {
    if (auto ask = std::exchange(self->askAfterEmptyPage_, {})) ask();
  }

  static gboolean Authenticate(::WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    UiTurnAfter turn;
    auto* self = static_cast<WebKitWebView*>(data);
    auto delegate = self->NavigationDelegate();
    const char* scheme = PasswordSchemeName(webkit_authentication_request_get_scheme(request));
    // Certificate and trust requests are not answered with a password.
    if (!delegate || !scheme) {
      webkit_authentication_request_cancel(request);
      return TRUE;
    }
    auto pending = std::make_shared<PendingCredential>(self->self_, request);
    const bool taken = delegate->ProvideCredential(
        *self, CredentialChallengeOf(request, scheme),
        [pending](std::optional<ui::WebCredential> credential) { pending->Answer(credential); });
    if (!taken) pending->Cancel();
    return TRUE;
  }
};

WebKitWebView::WebKitWebView(ui::Rect frame) : ui::WebView(frame), self_(std::make_shared<WebKitWebView*>(this)) {
  GtkWidget* widget = webkit_web_view_new();
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Signals::DecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&Signals::LoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&Signals::LoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&Signals::TlsErrors), this);
  g_signal_connect(view_, "authenticate", G_CALLBACK(&Signals::Authenticate), this);
  g_signal_connect(view_, "submit-form", G_CALLBACK(&Signals::SubmitForm), this);
}

WebKitWebView::~WebKitWebView() {
  *self_ = nullptr;
  g_signal_handlers_disconnect_matched(view_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  webkit_web_view_stop_loading(view_);
  g_object_unref(view_);
}

void WebKitWebView::InstallAsFactory() {
  ui::WebView::SetFactory([](ui::Rect frame) { return std::make_shared<WebKitWebView>(frame); });
}

GtkWidget* WebKitWebView::NativeWidget() const { return GTK_WIDGET(view_); }

std::string WebKitWebView::Url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

bool WebKitWebView::IsLoading() const { return webkit_web_view_is_loading(view_); }

void WebKitWebView::StopLoading() {
  stopping_ = true;
  webkit_web_view_stop_loading(view_);
  stopping_ = false;
}

bool WebKitWebView::CanGoBack() const { return webkit_web_view_can_go_back(view_); }

void WebKitWebView::GoBack() { webkit_web_view_go_back(view_); }

void WebKitWebView::SetCustomUserAgent(std::string userAgent) {
  userAgent_ = std::move(userAgent);
  webkit_settings_set_user_agent(webkit_web_view_get_settings(view_), userAgent_.empty() ? nullptr : userAgent_.c_str());
}

void WebKitWebView::StartLoad(const ui::WebRequest& request, ui::WebNavigationType) {
  WebKitURIRequest* uri = webkit_uri_request_new(request.url.c_str());
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uri)) {
    for (const auto& [name, value] : request.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  webkit_web_view_load_request(view_, uri);
  g_object_unref(uri);
}

namespace {

// A script's completion, waiting for the engine; dropped with the view.
struct PendingScript {
  std::shared_ptr<WebKitWebView*> self;
  std::function<void(const ui::ScriptResult&)> completion;
};

void FinishScript(PendingScript* raw, JSCValue* value, GError* error) {
  UiTurnAfter turn;
  std::unique_ptr<PendingScript> pending(raw);
  ui::ScriptResult outcome;
  if (value) {
    char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_string(value);
    outcome.value = text ? text : "";
    g_free(text);
    g_object_unref(value);
  } else {
    outcome.ok = false;
    outcome.error = error && error->message ? error->message : "the script failed";
  }
  if (error) g_error_free(error);
  if (*pending->self && pending->completion) pending->completion(outcome);
}

}  // namespace

void WebKitWebView::EvaluateJavaScript(const std::string& script, std::function<void(const ui::ScriptResult&)> completion) {
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        FinishScript(static_cast<PendingScript*>(data), value, error);
      },
      new PendingScript{self_, std::move(completion)});
}

void WebKitWebView::CallScriptFunction(const std::string& body, const std::map<std::string, std::string>& arguments,
                                       std::function<void(const ui::ScriptResult&)> completion) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& [name, value] : arguments) {
    gchar* text = g_utf8_make_valid(value.c_str(), gssize(value.size()));
    g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_take_string(text));
  }
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), gssize(body.size()), g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        FinishScript(static_cast<PendingScript*>(data), value, error);
      },
      new PendingScript{self_, std::move(completion)});
}

void WebKitWebView::GetAllCookies(std::function<void(std::vector<ui::WebCookie>)> completion) {
  struct Pending {
    std::shared_ptr<WebKitWebView*> self;
    std::function<void(std::vector<ui::WebCookie>)> completion;
  };
  WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(webkit_web_view_get_network_session(view_));
  webkit_cookie_manager_get_all_cookies(
      cookies, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        UiTurnAfter turn;
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        std::vector<ui::WebCookie> out;
        for (GList* item = list; item; item = item->next) {
          auto* cookie = static_cast<SoupCookie*>(item->data);
          const char* path = soup_cookie_get_path(cookie);
          out.push_back(ui::WebCookie{soup_cookie_get_name(cookie), soup_cookie_get_value(cookie),
                                      soup_cookie_get_domain(cookie), path ? path : "/"});
        }
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        if (error) g_error_free(error);
        if (*pending->self && pending->completion) pending->completion(std::move(out));
      },
      new Pending{self_, std::move(completion)});
}

}  // namespace korvi::gtk
