/*
 * Takes over loads that go to a registered console's host, runs each on its own connection and
 * hands the results to the loading system's client. CanInitWithRequest chooses the requests, and
 * StartLoading marks the copy it sends so that it is not taken again. The delegate passes on
 * responses, data and errors, and posts notices to the console's view through its link. Challenges
 * it cannot answer itself go to the view, whose decision comes back through ResolveCredential or
 * ResolveServerTrust. The registry of links is shared by all loads and is used only under its
 * mutex.
 */
#include "WebViewControl/intercept/KorviHTTPProtocol.h"

#include <fmt/format.h>

#include <map>

#include "WebViewControl/helpers/WebRequestHelpers.h"
#include "WebViewControl/WebViewModuleLog.h"
#include "WebViewControl/helpers/WebViewTexts.h"
#include "foundation/logging/LogModules.h"
#include "foundation/text/AsciiCase.h"
#include "platform/http/HttpUrl.h"
#include "platform/urlloading/UrlLoadingSystem.h"

namespace korvi {

namespace text = webview_text;

namespace {

// Links by "host:port" key. The mutex guards the map alone; a link handed out is held by
// shared_ptr and outlives its removal from here.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<ProtocolHandlerLink>> handlers;
};

Registry& ProtocolHandlerRegistry() {
  static Registry registry;
  return registry;
}

// The name becomes part of the protection space under which credentials are saved and looked up,
// so changing one would miss those already saved.
const char* MethodName(AuthenticationMethod method) {
  switch (method) {
    case AuthenticationMethod::ServerTrust: return text::kMethodServerTrust;
    case AuthenticationMethod::HttpBasic: return text::kMethodHttpBasic;
    case AuthenticationMethod::HttpDigest: return text::kMethodHttpDigest;
    case AuthenticationMethod::Ntlm: return text::kMethodNtlm;
    default: return text::kMethodOther;
  }
}

// The methods a user name and password can answer. The delegate handles server trust separately
// and cancels the rest.
bool IsHttpAuthentication(AuthenticationMethod method) {
  return method == AuthenticationMethod::HttpBasic || method == AuthenticationMethod::HttpDigest ||
         method == AuthenticationMethod::Ntlm;
}

// Scheme, host and port: what a redirect may not leave without the view knowing.
struct Origin {
  std::string scheme;
  std::string host;
  int32_t port = 0;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> OriginOf(const std::string& url) {
  const auto parsed = HttpUrl::Parse(url);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  try {
    return Origin{parsed->scheme, ascii::ToLower(parsed->host), WebRequestHelpers::GetPort(url)};
  } catch (const WebRequestError&) {
    return std::nullopt;
  }
}

}  // namespace

void KorviHTTPProtocol::Register(std::shared_ptr<ProtocolHandlerLink> handler, const std::string& host, int32_t port) {
  auto& registry = ProtocolHandlerRegistry();
  std::lock_guard lock(registry.mutex);
  // A second link for the same host and port replaces the first.
  registry.handlers[RegistryKey(host, port)] = std::move(handler);
}

void KorviHTTPProtocol::Unregister(const ProtocolHandlerLink* handler) {
  auto& registry = ProtocolHandlerRegistry();
  std::lock_guard lock(registry.mutex);
  // Matches by the link itself and not by key: a view that goes after a newer one took over its
  // host and port leaves the newer entry alone, and a link under several keys loses them all.
  std::erase_if(registry.handlers, [&](const auto& entry) { return entry.second.get() == handler; });
}

std::shared_ptr<ProtocolHandlerLink> KorviHTTPProtocol::FindHandler(const std::string& key) {
  auto& registry = ProtocolHandlerRegistry();
  std::lock_guard lock(registry.mutex);
  const auto found = registry.handlers.find(key);
  return found == registry.handlers.end() ? nullptr : found->second;
}

// For "Gw.example" and 8443 the key is "gw.example:8443". Register and the lookups both build
// their keys here, so host case never matters.
std::string KorviHTTPProtocol::RegistryKey(const std::string& host, int32_t port) {
  return fmt::format(fmt::runtime(text::kRegistryKeyFormat), ascii::ToLower(host), port);
}

// An empty key stands for a request without a readable URL or port; HandlerFor takes it as no
// handler.
std::string KorviHTTPProtocol::RegistryKey(const UrlRequest& request) {
  const auto url = HttpUrl::Parse(request.url);
  if (!url) return {};
  try {
    return RegistryKey(url->host, WebRequestHelpers::GetPort(request.url));
  } catch (const WebRequestError&) {
    return {};
  }
}

void KorviHTTPProtocol::RegisterClass() {
  UrlLoadingSystem::RegisterProtocolClass(
      {text::kProtocolClassName, &KorviHTTPProtocol::CanInitWithRequest,
       [](const UrlRequest& request, std::shared_ptr<IUrlProtocolClient> client) -> std::shared_ptr<UrlProtocol> {
         // Must be owned by a shared_ptr, since Self() relies on shared_from_this.
         return std::make_shared<KorviHTTPProtocol>(request, std::move(client));
       }});
}

// Gives -1 for an unmarked request, which differs from kHandledMarker.
int KorviHTTPProtocol::MarkerOf(const UrlRequest& request) {
  const auto found = request.properties.find(korvi_http_protocol::kPropertyKey);
  return found == request.properties.end() ? -1 : found->second;
}

// Decides by host alone, whereas HandlerFor needs the port as well. With only gw.example:8443
// registered, a request to gw.example:9000 is taken too, but finds no view to notify or ask.
bool KorviHTTPProtocol::CanInitWithRequest(const UrlRequest& request) {
  const auto& log = WebViewModuleLog();
  const auto url = HttpUrl::Parse(request.url);
  if (!url) {
    log.Info(log_module::kApp, "Intercept: not a URL, not taken: {0}", request.url);
    return false;
  }
  if (ascii::ToLower(url->scheme) == ascii::ToLower(text::kExcludedScheme)) {
    log.Info(log_module::kApp, "Intercept: excluded scheme, not taken: {0}", request.url);
    return false;
  }
  if (ascii::ToLower(url->absolute).find(ascii::ToLower(text::kExcludedText)) != std::string::npos) {
    log.Info(log_module::kApp, "Intercept: excluded address, not taken: {0}", request.url);
    return false;
  }
  bool known = false;
  {
    auto& registry = ProtocolHandlerRegistry();
    // Held only for the search; the block ends before the outcome is logged.
    std::lock_guard lock(registry.mutex);
    const std::string host = ascii::ToLower(url->host);
    for (const auto& [key, handler] : registry.handlers) {
      // Reads through each link, so Register must not be given a null one.
      if (ascii::ToLower(handler->HomeHost()) == host) {
        known = true;
        break;
      }
    }
  }
  if (!known) {
    log.Info(log_module::kApp, "Intercept: no console of this host, not taken: {0}", request.url);
    return false;
  }
  // The connection's own request carries this marker. Taking it again would start another load for
  // the same request, and so on without end.
  if (MarkerOf(request) == korvi_http_protocol::kHandledMarker) {
    log.Info(log_module::kApp, "Intercept: handled already, not taken: {0}", request.url);
    return false;
  }
  log.Info(log_module::kApp, "Intercept: taken: {0}", request.url);
  return true;
}

bool KorviHTTPProtocol::RequestIsCacheEquivalent(const UrlRequest& a, const UrlRequest& b) {
  WebViewModuleLog().Info(log_module::kApp, "Intercept: cache equivalence of {0} and {1}", a.url, b.url);
  return true;
}

KorviHTTPProtocol::KorviHTTPProtocol(UrlRequest request, std::shared_ptr<IUrlProtocolClient> client)
    : UrlProtocol(std::move(request), std::move(client)) {
  WebViewModuleLog().Info(log_module::kApp, "Intercept: protocol made for {0}", Request().url);
}

KorviHTTPProtocol::~KorviHTTPProtocol() = default;

// Gives a shared owner for work that outlasts the current call. Not usable in the constructor,
// where no shared_ptr owns the object yet.
std::shared_ptr<KorviHTTPProtocol> KorviHTTPProtocol::Self() {
  return std::static_pointer_cast<KorviHTTPProtocol>(shared_from_this());
}

void KorviHTTPProtocol::StartLoading() {
  const auto& log = WebViewModuleLog();
  LoadingThread* thread = LoadingThread::Current();
  {
    // The view's answers read this field from another thread, hence the mutex. Only a weak
    // reference is kept, so that LiveLoadingThread can tell when the thread is gone.
    std::lock_guard lock(thread_mutex_);
    loading_thread_ = LoadingThread::CurrentWeak();
  }
  if (Request().url.empty()) {
    log.Warning("Intercept: no request to load");
    return;
  }
  log.Info(log_module::kApp, "Intercept: loading {0}", Request().url);
  mutable_request_ = Request();
  // Set on the copy only; Request() stays as the loading system gave it.
  mutable_request_.properties[korvi_http_protocol::kPropertyKey] = korvi_http_protocol::kHandledMarker;
  // Tells the delegate which console the load belongs to; WillSendRequest moves it on with each
  // redirect that is followed.
  current_url_ = mutable_request_.url;
  if (!thread) {
    // Without a run loop nothing could call back: the load fails at once rather than hang.
    log.Warning("Intercept: no loading thread for {0}", Request().url);
    if (auto* client = Client()) {
      client->DidFailWithError(*this, UrlError{url_error::kUnknown, "no loading thread", Request().url});
    }
    return;
  }
  connection_ = std::make_unique<UrlConnection>(mutable_request_, delegate_, thread->MakePoster());
  connection_->Start();
}

void KorviHTTPProtocol::StopLoading() {
  WebViewModuleLog().Info(log_module::kApp, "Intercept: stop loading {0}", Request().url);
  // There is no connection if StartLoading returned early or the load was stopped before.
  if (connection_) connection_->Cancel();
  connection_.reset();
}

std::shared_ptr<ProtocolHandlerLink> KorviHTTPProtocol::HandlerFor(const std::string& url) const {
  UrlRequest request;
  request.url = url;
  const std::string key = RegistryKey(request);
  return key.empty() ? nullptr : FindHandler(key);
}

ProtectionSpace KorviHTTPProtocol::ProtectionSpaceOf(const AuthenticationChallenge& challenge) {
  ProtectionSpace space;
  space.host = challenge.Host();
  space.port = challenge.Port();
  space.protocol = challenge.Protocol();
  // A challenge without a realm leaves the field at its default. Saving and looking up both go
  // through this function, so they agree on the same space.
  if (!challenge.Realm().empty()) space.realm = challenge.Realm();
  space.authenticationMethod = MethodName(challenge.Method());
  return space;
}

// Returns an owning pointer, so the thread object cannot go away between the caller's null check
// and its Perform.
std::shared_ptr<LoadingThread> KorviHTTPProtocol::LiveLoadingThread() const {
  std::lock_guard lock(thread_mutex_);
  return loading_thread_.lock();
}

// Takes the user's answer to a sign-in. No user name means the user declined: the answer then
// carries no credential, save is ignored, and the challenge is cancelled on the loading thread.
void KorviHTTPProtocol::ResolveCredential(std::optional<std::string> userName, std::string password,
                                          std::shared_ptr<AuthenticationChallenge> challenge, bool save) {
  if (!challenge) return;
  CredentialAnswer answer;
  answer.challenge = challenge;
  if (userName) {
    answer.credential = UrlCredential{*userName, std::move(password), CredentialPersistence::Permanent};
    answer.save = save;
  }
  const std::shared_ptr<LoadingThread> thread = LiveLoadingThread();
  if (!thread) {
    // The load has ended; the challenge must not wait for its time-out.
    challenge->Cancel();
    return;
  }
  // The work owns the protocol through Self(), so the object lives until the answer is given, even
  // if the loading system has let go of it.
  thread->Perform([self = Self(), answer] { self->ResolveCredentialOnThread(answer); });
}

void KorviHTTPProtocol::ResolveCredentialOnThread(const CredentialAnswer& answer) {
  if (!answer.credential) {
    answer.challenge->Cancel();
    return;
  }
  const ProtectionSpace space = ProtectionSpaceOf(*answer.challenge);
  WebViewModuleLog().Info(log_module::kApp, "Intercept: credential for {0}:{1} ({2})", space.host, space.port,
                          space.authenticationMethod);
  // A credential saved here is what DefaultCredential can offer at a later challenge for the same
  // protection space.
  if (answer.save) CredentialStorage::Shared().SetDefaultCredential(*answer.credential, space);
  answer.challenge->UseCredential({answer.credential->user, answer.credential->password});
}

void KorviHTTPProtocol::ResolveServerTrust(bool accept, std::shared_ptr<AuthenticationChallenge> challenge) {
  if (!challenge) return;
  // A refusal is passed on at once from the calling thread. Only acceptance moves to the loading
  // thread, because it also sets trust_accepted_by_user_.
  if (!accept) {
    challenge->ContinueWithoutCredential();
    return;
  }
  const std::shared_ptr<LoadingThread> thread = LiveLoadingThread();
  if (!thread) {
    challenge->Cancel();
    return;
  }
  thread->Perform([self = Self(), challenge] { self->ResolveServerTrustOnThread(true, challenge); });
}

void KorviHTTPProtocol::ResolveServerTrustOnThread(bool accept, const std::shared_ptr<AuthenticationChallenge>& challenge) {
  if (accept) {
    // From now on this load no longer answers a sign-in with a proposed or stored credential; the
    // view is asked instead.
    trust_accepted_by_user_ = true;
    challenge->UseServerTrust();
  } else {
    challenge->ContinueWithoutCredential();
  }
}

// Returns true to let this connection follow the redirect and false to leave it to the client.
bool KorviHTTPProtocolConnectionDelegate::WillSendRequest(const UrlRequest& newRequest,
                                                          const UrlResponse& redirectResponse) {
  WebViewModuleLog().Info(log_module::kApp, "Intercept: redirect {0} -> {1} ({2}), marker {3}", redirectResponse.url,
                          newRequest.url, redirectResponse.statusCode, KorviHTTPProtocol::MarkerOf(newRequest));
  // The handler is looked up by the new address, but what it receives is the response that caused
  // the redirect. Other redirect codes are not reported to the view.
  if (redirectResponse.statusCode == 302) {
    if (auto handler = owner_.HandlerFor(newRequest.url)) {
      handler->Post([response = redirectResponse](IHTTPProtocolHandler& h) { h.UpdateCurrentUrl(response); });
    }
  }
  const auto from = OriginOf(redirectResponse.url);
  const auto to = OriginOf(newRequest.url);
  if (!from || !to || !(*from == *to)) {
    // Another server's page must not show under the console's address: the
    // loading system's client is told and loads it as a navigation of its own.
    UrlRequest forClient = newRequest;
    // With the marker left on, CanInitWithRequest would refuse the client's new load even if it
    // goes to another registered console.
    forClient.properties.erase(korvi_http_protocol::kPropertyKey);
    if (auto* client = owner_.Client()) client->WasRedirectedToRequest(owner_, forClient, redirectResponse);
    return false;
  }
  // Later challenges and data find their handler by this address.
  owner_.current_url_ = newRequest.url;
  return true;
}

void KorviHTTPProtocolConnectionDelegate::WillSendRequestForAuthenticationChallenge(
    const std::shared_ptr<AuthenticationChallenge>& challenge) {
  const auto& log = WebViewModuleLog();
  // Null when no link is registered for this host and port; the branches below that need the user
  // then cancel.
  const auto handler = owner_.HandlerFor(owner_.current_url_);
  if (challenge->Method() == AuthenticationMethod::ServerTrust) {
    const ServerTrustResult result = EvaluateServerTrust(*challenge->Trust());
    // These two results are accepted without asking; any other goes to the user or is cancelled.
    if (result == ServerTrustResult::Proceed || result == ServerTrustResult::Unspecified) {
      challenge->UseServerTrust();
      return;
    }
    if (!handler) {
      log.Info(log_module::kApp, "Intercept: no console asks about {0}; cancelled", challenge->Host());
      challenge->Cancel();
      return;
    }
    // Holds the protocol and the challenge, since this function returns long before the user
    // decides.
    handler->Post([resolver = owner_.Self(), challenge](IHTTPProtocolHandler& h) {
      h.HandleServerTrustChallenge(resolver, challenge);
    });
    return;
  }
  if (!IsHttpAuthentication(challenge->Method())) {
    log.Info(log_module::kApp, "Intercept: method {0} not answered; cancelled", MethodName(challenge->Method()));
    challenge->Cancel();
    return;
  }
  const ProtectionSpace space = KorviHTTPProtocol::ProtectionSpaceOf(*challenge);
  const std::string failureUrl = challenge->FailureResponse() ? challenge->FailureResponse()->url : std::string();
  log.Info(log_module::kApp, "Intercept: {0} asks to sign in after {1} failures, marker {2}, space {3}:{4} {5}",
           failureUrl, challenge->PreviousFailureCount(), KorviHTTPProtocol::MarkerOf(owner_.mutable_request_),
           space.host, space.port, space.authenticationMethod);
  std::optional<ChallengeCredential> proposed = challenge->ProposedCredential();
  if (!proposed) {
    // The store is asked only when the challenge brings no proposal of its own.
    if (auto stored = CredentialStorage::Shared().DefaultCredential(space)) {
      proposed = ChallengeCredential{stored->user, stored->password};
    }
  }
  // A known password is tried once. With one stored, the first challenge has 0 failures and is
  // answered silently; if the server refuses it, the next has 1 failure and goes to the view.
  // Without this limit the same refused password would be sent again and again.
  if (challenge->PreviousFailureCount() < 1 && proposed && !proposed->password.empty() &&
      !owner_.trust_accepted_by_user_) {
    challenge->UseCredential(*proposed);
    return;
  }
  if (!handler) {
    log.Info(log_module::kApp, "Intercept: no console to ask for {0}; cancelled", failureUrl);
    challenge->Cancel();
    return;
  }
  handler->Post([resolver = owner_.Self(), challenge](IHTTPProtocolHandler& h) {
    h.HandleCredentialChallenge(resolver, challenge);
  });
}

void KorviHTTPProtocolConnectionDelegate::DidReceiveResponse(const UrlResponse& response) {
  WebViewModuleLog().Info(log_module::kApp, "Intercept: response {0} for {1}", response.statusCode, response.url);
  // Looked up by the response's own address, not by current_url_.
  if (auto handler = owner_.HandlerFor(response.url)) {
    handler->Post([response](IHTTPProtocolHandler& h) { h.TrackLoginPage(response); });
  }
  if (auto* client = owner_.Client()) client->DidReceiveResponse(owner_, response, CacheStoragePolicy::Allowed);
}

void KorviHTTPProtocolConnectionDelegate::DidReceiveData(std::span<const char> chunk) {
  WebViewModuleLog().Debug(log_module::kApp, "Intercept: {0} bytes for {1}", chunk.size(), owner_.current_url_);
  if (auto handler = owner_.HandlerFor(owner_.current_url_)) {
    // The chunk is only borrowed for this call, while the view reads it later on the main thread,
    // so the bytes are copied. Each chunk is posted by itself, so the view sees the page in
    // pieces.
    handler->Post([data = std::string(chunk.data(), chunk.size())](IHTTPProtocolHandler& h) { h.CheckLoginMarkers(data); });
  }
  if (auto* client = owner_.Client()) client->DidLoadData(owner_, chunk);
}

void KorviHTTPProtocolConnectionDelegate::DidFailWithError(const std::string& localizedDescription) {
  // Gives a bare description the general error code and the current address, then takes the same
  // path as a full error.
  DidFailWithUrlError(UrlError{url_error::kUnknown, localizedDescription, owner_.current_url_});
}

void KorviHTTPProtocolConnectionDelegate::DidFailWithUrlError(const UrlError& error) {
  WebViewModuleLog().Info(log_module::kApp, "Intercept: {0} failed: {1} ({2})", owner_.current_url_, error.description,
                          error.code);
  if (auto* client = owner_.Client()) client->DidFailWithError(owner_, error);
}

void KorviHTTPProtocolConnectionDelegate::DidFinishLoading() {
  WebViewModuleLog().Info(log_module::kApp, "Intercept: finished {0}", owner_.current_url_);
  // Only the client hears of the end; as with a failure, nothing is posted to the view.
  if (auto* client = owner_.Client()) client->DidFinishLoading(owner_);
}

}  // namespace korvi
