/*
 * Runs an HTTP(S) request on a loading thread and turns what libcurl reports into calls posted to
 * the delegate. Start launches Run, which loops over attempts: Perform makes one transfer, and the
 * header, body and progress callbacks record its outcome in the shared attempt state. Run then
 * reads that state to fail, ask again with a credential, follow a redirect or finish. Questions to
 * the delegate block the loading thread in Ask or AskRedirect until an answer, a stop or the
 * deadline. The delegate is touched solely from posted work, which checks the cancelled flag
 * first.
 */
#include "platform/http/UrlConnection.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include <string_view>

#include "foundation/text/AsciiCase.h"
#include "platform/http/HttpUrl.h"
#include "platform/ui/MainLoop.h"

namespace korvi {

// What the certificate check of one TLS connection needs.
struct TrustContext {
  // Not owned. The State keeps this context in its trustContexts, so the pointer stays valid for
  // as long as the context exists.
  UrlConnection::State* state;
  std::string host;
};

namespace {

// Redirects followed before the request fails, as browsers bound them.
constexpr int kMaxRedirects = 10;
// Credentials tried for one request before it fails: each one is the
// delegate's (the user's) answer, so this only ends a delegate that never gives up.
constexpr int kMaxCredentialAttempts = 10;
// A header line longer than this is not one a challenge is read from.
constexpr std::size_t kMaxHeaderLine = 8192;

// curl_global_init has to run once per process before other libcurl use, however many connections
// are built.
std::once_flag curl_init_once;

// What the delegate answered to a challenge.
struct Reply {
  // Cancel is the default, so a wait that ends without an answer counts as a refusal and never as
  // consent.
  enum Kind { Cancel, UseTrust, UseCredential, ContinueWithout } kind = Cancel;
  ChallengeCredential credential;
};

// The answer slot of one challenge: the loading thread waits on it.
struct Answer {
  // The loading thread and the delegate's challenge share the slot through shared_ptr, because the
  // delegate may answer after Ask has given up at the deadline. The condition variable is the _any
  // kind because that is the one that can wait on a stop token.
  std::mutex mutex;
  std::condition_variable_any changed;
  std::optional<Reply> reply;
  void Set(Reply value) {
    {
      std::lock_guard lock(mutex);
      if (reply) return;  // a challenge is answered once
      reply = std::move(value);
    }
    // The lock is released before this, so the woken thread does not at once block on the mutex.
    changed.notify_all();
  }
};

// What a challenge tells the delegate.
struct ChallengeFacts {
  AuthenticationMethod method = AuthenticationMethod::Other;
  std::string host;
  int32_t port = 0;
  std::string protocol;
  std::string realm;
  std::optional<ServerTrust> trust;
  int previousFailures = 0;
  std::optional<ChallengeCredential> proposed;
  std::optional<UrlResponse> failureResponse;
};

class Challenge final : public AuthenticationChallenge {
 public:
  Challenge(ChallengeFacts facts, std::shared_ptr<Answer> answer) : facts_(std::move(facts)), answer_(std::move(answer)) {}
  // A challenge nobody answered is cancelled rather than left to the time-out.
  ~Challenge() override { answer_->Set({Reply::Cancel, {}}); }
  AuthenticationMethod Method() const override { return facts_.method; }
  const std::string& Host() const override { return facts_.host; }
  int32_t Port() const override { return facts_.port; }
  const std::string& Protocol() const override { return facts_.protocol; }
  const std::string& Realm() const override { return facts_.realm; }
  const ServerTrust* Trust() const override { return facts_.trust ? &*facts_.trust : nullptr; }
  int PreviousFailureCount() const override { return facts_.previousFailures; }
  const std::optional<ChallengeCredential>& ProposedCredential() const override { return facts_.proposed; }
  const std::optional<UrlResponse>& FailureResponse() const override { return facts_.failureResponse; }
  void UseServerTrust() override {
    // An answer of the wrong kind becomes Cancel, so calling UseServerTrust on an HTTP challenge
    // cannot let the request through, nor can UseCredential accept a certificate.
    answer_->Set({IsTrust() ? Reply::UseTrust : Reply::Cancel, {}});
  }
  void UseCredential(const ChallengeCredential& credential) override {
    answer_->Set({IsTrust() ? Reply::Cancel : Reply::UseCredential, credential});
  }
  void ContinueWithoutCredential() override { answer_->Set({Reply::ContinueWithout, {}}); }
  void Cancel() override { answer_->Set({Reply::Cancel, {}}); }

 private:
  bool IsTrust() const { return facts_.method == AuthenticationMethod::ServerTrust; }
  ChallengeFacts facts_;
  std::shared_ptr<Answer> answer_;
};

}  // namespace

// Shared by the connection, the loading thread and posted work. The libcurl and OpenSSL callbacks
// receive it as a raw pointer, which holds because they run inside Perform, while Run's thread
// keeps a reference.
struct UrlConnection::State : std::enable_shared_from_this<UrlConnection::State> {
  UrlRequest request;
  IUrlConnectionDelegate* delegate = nullptr;
  Poster poster;
  bool cancelled = false;  // the poster's thread only
  std::stop_token stop;    // the loading thread's
  std::chrono::steady_clock::time_point deadline;
  std::vector<std::unique_ptr<TrustContext>> trustContexts;  // loading thread only
  std::jthread thread;

  // One attempt's state, loading thread only; reset before each attempt.
  struct Attempt {
    UrlRequest request;
    // Unlike the outcome fields below, the URL, credential and failure count carry over from one
    // attempt to the next; Run changes them on a retry or a redirect.
    std::optional<HttpUrl> url;
    std::optional<ChallengeCredential> credential;
    int failures = 0;
    UrlResponse response;
    std::optional<AuthenticationMethod> authMethod;
    std::string realm;
    // How the attempt ended when the transfer was stopped on purpose.
    std::optional<std::string> redirectTo;
    std::optional<ChallengeCredential> retryWith;
    std::optional<UrlError> failure;
  } attempt;

  // Posts work for the delegate; it runs unless the connection was cancelled.
  void ToDelegate(std::function<void(IUrlConnectionDelegate&)> work) {
    // The closure holds a shared_ptr, so the State outlives a connection that is destroyed while
    // work is still queued. The cancelled flag is read when the work runs, not when it is posted,
    // so work queued before Cancel is dropped too.
    poster([self = shared_from_this(), work = std::move(work)] {
      if (!self->cancelled) work(*self->delegate);
    });
  }

  // Loading thread: waits for the answer slot until it is set, the connection
  // stops or the request's time runs out.
  template <class T>
  std::optional<T> WaitFor(const std::shared_ptr<std::pair<std::mutex, std::optional<T>>>& slot,
                           const std::shared_ptr<std::condition_variable_any>& changed) {
    std::unique_lock lock(slot->first);
    // The predicate covers an answer that arrived before the wait began. A stop or the deadline
    // ends the wait with the slot still empty, which the caller sees as nullopt.
    changed->wait_until(lock, stop, deadline, [&] { return slot->second.has_value(); });
    return slot->second;
  }

  // Loading thread: asks the delegate and waits for its answer.
  Reply Ask(ChallengeFacts facts) {
    auto answer = std::make_shared<Answer>();
    auto challenge = std::make_shared<Challenge>(std::move(facts), answer);
    ToDelegate([challenge](IUrlConnectionDelegate& d) { d.WillSendRequestForAuthenticationChallenge(challenge); });
    // Without this reset the local reference would keep the challenge alive during the wait, and a
    // delegate that drops it unanswered would block the thread until the deadline.
    challenge.reset();  // the delegate holds it now; dropping it cancels it
    std::unique_lock lock(answer->mutex);
    answer->changed.wait_until(lock, stop, deadline, [&] { return answer->reply.has_value(); });
    return answer->reply.value_or(Reply{});
  }

  // Loading thread: whether the delegate follows a redirect.
  bool AskRedirect(const UrlRequest& next, const UrlResponse& response) {
    auto slot = std::make_shared<std::pair<std::mutex, std::optional<bool>>>();
    auto changed = std::make_shared<std::condition_variable_any>();
    ToDelegate([slot, changed, next, response](IUrlConnectionDelegate& d) {
      bool follow = false;
      try {
        // An exception counts as a refusal; if it escaped here, the slot would stay empty and the
        // loading thread would wait on.
        follow = d.WillSendRequest(next, response);
      } catch (...) {
        follow = false;
      }
      {
        std::lock_guard lock(slot->first);
        slot->second = follow;
      }
      changed->notify_all();
    });
    return WaitFor(slot, changed).value_or(false);
  }

  ChallengeFacts FactsFor(AuthenticationMethod method) const {
    ChallengeFacts facts;
    facts.method = method;
    if (attempt.url) {
      facts.host = attempt.url->host;
      facts.protocol = attempt.url->scheme;
      facts.port = attempt.url->port >= 0 ? attempt.url->port : (attempt.url->scheme == "https" ? 443 : 80);
    }
    return facts;
  }

  // Curl's header callback at the end of one response head: true lets the
  // transfer go on with this response's body.
  bool OnHeadEnd();
  void Perform();
  void Run(std::stop_token token);
};

namespace {

std::string CurrentHost(CURL* curl) {
  char* url = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) return {};
  auto parsed = HttpUrl::Parse(url);
  if (!parsed) return {};
  std::string host = parsed->host;
  // The URL form of an IPv6 host has brackets, which inet_pton and the certificate check do not
  // take: [::1] becomes ::1.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

// Replaces OpenSSL's default chain check, so it has to call X509_verify_cert itself. It runs on
// the loading thread in the middle of the handshake and holds the handshake until the delegate
// answers. The delegate is asked whether or not verification succeeded, and its answer decides: 1
// goes on, 0 breaks the handshake off.
int VerifyServer(X509_STORE_CTX* store, void* arg) {
  auto* context = static_cast<TrustContext*>(arg);
  auto* state = context->state;
  ServerTrust trust;
  trust.host = context->host;
  if (X509_verify_cert(store) != 1) {
    trust.verifyError = X509_STORE_CTX_get_error(store);
    // A failed verification must not be reported with the code that means success.
    if (trust.verifyError == X509_V_OK) trust.verifyError = X509_V_ERR_UNSPECIFIED;
  }
  trust.verifyErrorText = X509_verify_cert_error_string(trust.verifyError);
  // get0 lends the certificate without passing ownership, so it is not freed here. If the PEM copy
  // cannot be made, the challenge still goes out with an empty certificatePem.
  if (X509* leaf = X509_STORE_CTX_get0_cert(store)) {
    if (BIO* pem = BIO_new(BIO_s_mem())) {
      if (PEM_write_bio_X509(pem, leaf) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(pem, &data);
        if (data != nullptr && size > 0) trust.certificatePem.assign(data, static_cast<std::size_t>(size));
      }
      BIO_free(pem);
    }
  }
  // Copied now because trust is moved into the facts below, while the failure message still needs
  // the text.
  const std::string text = trust.verifyErrorText;
  ChallengeFacts facts = state->FactsFor(AuthenticationMethod::ServerTrust);
  facts.host = trust.host;
  facts.trust = std::move(trust);
  const Reply reply = state->Ask(std::move(facts));
  if (reply.kind != Reply::UseTrust) {
    // Refused: the server is not trusted; cancelled: the question was withdrawn.
    state->attempt.failure = UrlError{reply.kind == Reply::ContinueWithout ? url_error::kServerCertificateUntrusted
                                                                           : url_error::kUserCancelledAuthentication,
                                      url_text::kUntrustedServer + text, {}};
    return 0;
  }
  // Clears the error verification left behind, so the accepted connection does not carry a failed
  // verify result.
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

// libcurl calls this before the handshake, once its own TLS options are applied, so the verify
// mode and callback set here are the ones in force. Any result other than CURLE_OK aborts the
// connection.
CURLcode SetUpTls(CURL* curl, void* sslContext, void* arg) {
  auto* state = static_cast<UrlConnection::State*>(arg);
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  // One context per connection: the host is the one this connection goes to.
  auto context = std::make_unique<TrustContext>(TrustContext{state, CurrentHost(curl)});
  X509_STORE* anchors = SSL_CTX_get_cert_store(ctx);
  if (X509_STORE_set_default_paths(anchors) != 1) return CURLE_SSL_CACERT_BADFILE;
  if (!state->request.extraAnchorsPem.empty()) {
    BIO* bio = BIO_new_mem_buf(state->request.extraAnchorsPem.data(),
                               static_cast<int>(state->request.extraAnchorsPem.size()));
    if (bio == nullptr) return CURLE_OUT_OF_MEMORY;
    // Reads certificates until none can be parsed, so the text may hold several. The store takes
    // its own reference, which is why each one is freed right after it is added.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(anchors, cert);
      X509_free(cert);
    }
    BIO_free(bio);
  }
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  // Sixteen bytes hold an IPv6 address, the larger of the two forms tried.
  unsigned char address[16];
  const bool isAddress = inet_pton(AF_INET, context->host.c_str(), address) == 1 ||
                         inet_pton(AF_INET6, context->host.c_str(), address) == 1;
  const int named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, context->host.c_str())
                              : X509_VERIFY_PARAM_set1_host(param, context->host.c_str(), 0);
  if (named != 1) return CURLE_SSL_CONNECT_ERROR;
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, VerifyServer, context.get());
  // OpenSSL holds just the raw pointer passed above. Moving the unique_ptr into the vector leaves
  // the object where it is, and keeps it alive for the handshake.
  state->trustContexts.push_back(std::move(context));
  return CURLE_OK;
}

// The realm="..." parameter of a challenge line; empty when none.
std::string RealmOf(std::string_view line) {
  const std::string lower = ascii::ToLower(line);
  const auto at = lower.find("realm=");
  if (at == std::string::npos) return {};
  // The position found in the lower-cased copy is used on the original, so the realm keeps its
  // case. In Basic Realm="Ops" the match is at 6, the value starts at 12 and the result is Ops.
  // With no closing quote, the rest of the line is taken.
  std::string_view rest = line.substr(at + 6);
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  return std::string(rest.substr(0, rest.find_first_of(", \r\n")));
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// libcurl passes one header line per call, and returning anything but its length aborts the
// transfer. A status line starts a fresh response, other lines add fields, and the empty line
// hands the finished head to OnHeadEnd.
size_t OnHeader(char* data, size_t size, size_t count, void* arg) {
  auto* state = static_cast<UrlConnection::State*>(arg);
  auto& attempt = state->attempt;
  const std::size_t length = size * count;
  if (length > kMaxHeaderLine) return length;
  const std::string line(data, length);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    // One transfer can bring several heads, such as a 100 before the final one; starting over
    // keeps fields and challenges of an earlier head out of the later one.
    attempt.response = UrlResponse{};
    attempt.response.url = attempt.request.url;
    // For "HTTP/1.1 401 Unauthorized" the space is at 8 and strtol reads 401, stopping at the next
    // space. A line without a space gives status 0.
    attempt.response.statusCode =
        space == std::string::npos ? 0 : static_cast<int>(std::strtol(line.c_str() + space + 1, nullptr, 10));
    attempt.authMethod.reset();
    attempt.realm.clear();
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    // A 1xx head is followed by the real one.
    if (attempt.response.statusCode >= 100 && attempt.response.statusCode < 200) return length;
    return state->OnHeadEnd() ? length : 0;
  }
  const auto colon = line.find(':');
  if (colon == std::string::npos) return length;
  std::string name = line.substr(0, colon);
  std::string value = line.substr(colon + 1);
  value.erase(0, value.find_first_not_of(" \t"));
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
  const std::string lower = ascii::ToLower(name);
  if (lower == "www-authenticate") {
    const std::string scheme = ascii::ToLower(value);
    AuthenticationMethod method = AuthenticationMethod::Other;
    if (scheme.starts_with("basic")) method = AuthenticationMethod::HttpBasic;
    else if (scheme.starts_with("digest")) method = AuthenticationMethod::HttpDigest;
    else if (scheme.starts_with("negotiate")) method = AuthenticationMethod::Negotiate;
    else if (scheme.starts_with("ntlm")) method = AuthenticationMethod::Ntlm;
    // When a server offers several schemes, the first field decides both method and realm; later
    // ones are still kept in the headers.
    if (!attempt.authMethod) {
      attempt.authMethod = method;
      attempt.realm = RealmOf(value);
    }
  }
  attempt.response.headers.emplace_back(std::move(name), std::move(value));
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* arg) {
  auto* state = static_cast<UrlConnection::State*>(arg);
  const std::size_t length = size * count;
  if (state->stop.stop_requested()) return 0;
  // libcurl's buffer is valid during this call alone, and the delegate runs later on another
  // thread, so the bytes are copied into the closure.
  state->ToDelegate([chunk = std::vector<char>(data, data + length)](IUrlConnectionDelegate& d) {
    d.DidReceiveData(std::span<const char>(chunk.data(), chunk.size()));
  });
  return length;
}

// A non-zero result aborts the transfer. libcurl calls this regularly even while no data moves, so
// Cancel also ends a transfer whose server is silent.
int OnProgress(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<UrlConnection::State*>(arg)->stop.stop_requested() ? 1 : 0;
}

// The Location of a redirect resolved against the URL that answered; empty
// when it is no http(s) URL.
std::string ResolveLocation(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  const auto parsed = HttpUrl::Parse(out);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return {};
  return out;
}

// Maps transport errors to the platform's codes. It is reached for transfers that libcurl itself
// failed; outcomes recorded in the attempt state take precedence in Perform.
int CodeOf(CURLcode result) {
  switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL: return url_error::kUnsupportedUrl;
    case CURLE_URL_MALFORMAT: return url_error::kBadUrl;
    case CURLE_COULDNT_RESOLVE_HOST: return url_error::kCannotFindHost;
    case CURLE_COULDNT_CONNECT: return url_error::kCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return url_error::kTimedOut;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return url_error::kNetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return url_error::kBadServerResponse;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return url_error::kSecureConnectionFailed;
    default: return url_error::kUnknown;
  }
}

}  // namespace

// Decides what a complete head means. Returning false makes OnHeader report zero bytes, which
// stops the transfer before its body; redirectTo, retryWith or failure must be set first, or
// Perform would report the stop as a transport error.
bool UrlConnection::State::OnHeadEnd() {
  const int status = attempt.response.statusCode;
  if (IsRedirectStatus(status)) {
    const std::string location = attempt.response.Header("location");
    // A redirect status without a Location is delivered as an ordinary response.
    if (!location.empty()) {
      attempt.redirectTo = ResolveLocation(attempt.request.url, location);
      if (attempt.redirectTo->empty()) {
        attempt.failure = UrlError{url_error::kBadServerResponse, "The server redirected to no web address.", {}};
      }
      return false;
    }
  }
  if (status == 401 && attempt.authMethod) {
    ChallengeFacts facts = FactsFor(*attempt.authMethod);
    facts.realm = attempt.realm;
    facts.previousFailures = attempt.failures;
    facts.proposed = attempt.credential;
    facts.failureResponse = attempt.response;
    const Reply reply = Ask(std::move(facts));
    // failures starts at 0 and grows with each retry, so it is 8 at the ninth answer, where 8 + 1
    // < 10 still allows a retry. At the tenth, 9 + 1 is not below 10, and the request fails
    // through the branch below, like a cancelled challenge.
    if (reply.kind == Reply::UseCredential && attempt.failures + 1 < kMaxCredentialAttempts) {
      attempt.retryWith = reply.credential;
      return false;
    }
    if (reply.kind != Reply::ContinueWithout) {
      attempt.failure = UrlError{url_error::kUserCancelledAuthentication, url_text::kChallengeCancelled, {}};
      return false;
    }
  }
  // Reached by ordinary responses, by a 401 that names no method, and by a challenge the delegate
  // declined to answer with a credential. Posting the head before returning puts it ahead of the
  // body chunks in the poster's queue.
  ToDelegate([response = attempt.response](IUrlConnectionDelegate& d) { d.DidReceiveResponse(response); });
  return true;
}

// Makes one transfer with a fresh handle and leaves its outcome in attempt. With none of
// redirectTo, retryWith and failure set on return, the response was delivered in full.
void UrlConnection::State::Perform() {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : attempt.request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
  }
  char errors[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // For CURLOPT_TIMEOUT_MS zero means no limit, so a spent deadline has to end here. The cast
  // truncates: 0.4 ms left counts as 0.
  if (remaining.count() <= 0) {
    attempt.failure = UrlError{url_error::kTimedOut, "The request timed out.", {}};
    return;
  }
  curl_easy_setopt(h, CURLOPT_URL, attempt.request.url.c_str());
  if (attempt.request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (attempt.request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(attempt.request.body.size()));
    // libcurl does not copy this buffer; attempt.request stays unchanged until curl_easy_perform
    // returns. The size is set explicitly, so a body may contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, attempt.request.body.data());
    if (attempt.request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, attempt.request.method.c_str());
  }
  // Keeps libcurl from using signals for its time-outs, which do not suit a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one attempt each, so the delegate sees every one.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
  if (attempt.credential) {
    curl_easy_setopt(h, CURLOPT_USERNAME, attempt.credential->user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, attempt.credential->password.c_str());
    // Basic is the fallback when no method is recorded, as on the first attempt with the URL's own
    // user and password.
    long methods = CURLAUTH_BASIC;
    if (attempt.authMethod == AuthenticationMethod::HttpDigest) methods = CURLAUTH_DIGEST;
    else if (attempt.authMethod == AuthenticationMethod::Ntlm) methods = CURLAUTH_NTLM;
    else if (attempt.authMethod == AuthenticationMethod::Negotiate) methods = CURLAUTH_NEGOTIATE;
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, methods);
  }
  // The server's certificate is judged in SetUpTls by OpenSSL and then by the
  // delegate; libcurl's own checks would refuse what the user accepted.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, SetUpTls);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
  // Fresh connections only, so every connection's server is judged.
  curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  const CURLcode result = curl_easy_perform(h);
  // Stopping on purpose surfaces as a libcurl error too, so an outcome already recorded wins over
  // the result code.
  if (result == CURLE_OK || attempt.redirectTo || attempt.retryWith || attempt.failure) return;
  std::string message = errors[0] != '\0' ? errors : curl_easy_strerror(result);
  attempt.failure = UrlError{CodeOf(result), std::move(message), {}};
}

// Body of the loading thread. It repeats Perform until the response is complete, the load fails, a
// redirect is refused or the connection is stopped.
void UrlConnection::State::Run(std::stop_token token) {
  // Kept in the State because the libcurl callbacks get nothing but the State pointer and must see
  // the stop request.
  stop = token;
  attempt.request = request;
  if (!attempt.request.url.empty()) {
    attempt.url = HttpUrl::Parse(attempt.request.url);
  }
  // A user and password in the URL are the first credential tried.
  if (attempt.url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    char* user = nullptr;
    char* password = nullptr;
    if (url && curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(url.get(), CURLUPART_USER, &user, CURLU_URLDECODE) == CURLUE_OK) {
      curl_url_get(url.get(), CURLUPART_PASSWORD, &password, CURLU_URLDECODE);
      attempt.credential = ChallengeCredential{user, password != nullptr ? password : ""};
    }
    curl_free(user);
    curl_free(password);
  }
  int redirects = 0;
  for (;;) {
    attempt.redirectTo.reset();
    attempt.retryWith.reset();
    attempt.failure.reset();
    Perform();
    // A stopped load ends without a report, and this comes before the failure check because the
    // abort itself has left a failure behind.
    if (stop.stop_requested()) return;
    if (attempt.failure) {
      UrlError error = std::move(*attempt.failure);
      error.failingUrl = attempt.request.url;
      ToDelegate([error](IUrlConnectionDelegate& d) { d.DidFailWithUrlError(error); });
      return;
    }
    if (attempt.retryWith) {
      attempt.credential = std::move(attempt.retryWith);
      ++attempt.failures;
      continue;
    }
    if (!attempt.redirectTo) break;
    // The count is raised before the test, so ten redirects are followed and the eleventh fails.
    if (++redirects > kMaxRedirects) {
      const UrlError error{url_error::kHttpTooManyRedirects, url_text::kTooManyRedirects, attempt.request.url};
      ToDelegate([error](IUrlConnectionDelegate& d) { d.DidFailWithUrlError(error); });
      return;
    }
    UrlRequest next = attempt.request;
    next.url = *attempt.redirectTo;
    const int status = attempt.response.statusCode;
    // As browsers do: a 303, and a 301 or 302 after a form post, asks again with GET.
    if (status == 303 || ((status == 301 || status == 302) && next.method == "POST")) {
      next.method = "GET";
      next.body.clear();
    }
    if (!AskRedirect(next, attempt.response)) return;
    const auto nextUrl = HttpUrl::Parse(next.url);
    // A credential belongs to the server it was given for.
    if (!nextUrl || !attempt.url || ascii::ToLower(nextUrl->host) != ascii::ToLower(attempt.url->host) ||
        nextUrl->port != attempt.url->port || nextUrl->scheme != attempt.url->scheme) {
      // Scheme, host and port must all match for the credential to stay, so a redirect from http
      // to https on the same host drops it too. The failure count starts again with the new
      // server.
      attempt.credential.reset();
      attempt.failures = 0;
    }
    attempt.request = std::move(next);
    attempt.url = nextUrl;
  }
  ToDelegate([](IUrlConnectionDelegate& d) { d.DidFinishLoading(); });
}

std::string UrlResponse::Header(std::string_view name) const {
  const std::string wanted = ascii::ToLower(name);
  for (const auto& [field, value] : headers) {
    if (ascii::ToLower(field) == wanted) return value;
  }
  return {};
}

UrlConnection::UrlConnection(UrlRequest request, IUrlConnectionDelegate& delegate, Poster poster)
    : state_(std::make_shared<State>()) {
  std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  state_->request = std::move(request);
  // Kept as a plain pointer; the caller owns the delegate.
  state_->delegate = &delegate;
  state_->poster = std::move(poster);
}

UrlConnection::~UrlConnection() {
  Cancel();
  // Waiting here means the loading thread is gone before the connection is. Work still queued may
  // hold the State longer, but Cancel has set the flag, so it leaves the delegate alone.
  if (state_->thread.joinable()) state_->thread.join();
}

void UrlConnection::Start() {
  // The thread stays joinable after Run has returned, until the destructor joins it, so a second
  // Start does nothing even when the load is over.
  if (state_->thread.joinable()) return;
  if (!state_->poster) {
    ui::MainLoop* loop = &ui::MainLoop::Require();
    state_->poster = [loop](std::function<void()> work) { loop->Post(std::move(work)); };
  }
  // One deadline covers the whole load: the attempts, the redirects and the time the delegate
  // takes to answer. A time-out of 0.25 seconds gives 250 ms.
  state_->deadline = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long long>(state_->request.timeoutSeconds * 1000));
  state_->thread = std::jthread([state = state_](std::stop_token token) { state->Run(token); });
}

void UrlConnection::Cancel() {
  // The flag silences work already queued, and the stop request wakes a waiting question and
  // aborts the transfer. Before Start the thread is empty and the request has no effect.
  state_->cancelled = true;
  state_->thread.request_stop();
}

}  // namespace korvi
