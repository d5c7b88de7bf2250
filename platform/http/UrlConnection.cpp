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

#include "platform/http/HttpUrl.h"
#include "platform/ui/MainLoop.h"

namespace korvi {

// What the certificate check of one TLS connection needs.
struct TrustContext {
  UrlConnection::State* state;
  std::string host;
};

namespace {

// Redirects followed before the request fails, as browsers bound them.
constexpr long kMaxRedirects = 10;
// A header line longer than this is not one a challenge is read from.
constexpr std::size_t kMaxHeaderLine = 8192;

std::once_flag curl_init_once;

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The answer slot of one challenge: the loading thread waits on it.
struct Answer {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::optional<bool> proceed;
  void Set(bool value) {
    {
      std::lock_guard lock(mutex);
      if (proceed) return;  // a challenge is answered once
      proceed = value;
    }
    changed.notify_all();
  }
};

class Challenge final : public AuthenticationChallenge {
 public:
  Challenge(AuthenticationMethod method, std::string host, std::optional<ServerTrust> trust,
            std::shared_ptr<Answer> answer)
      : method_(method), host_(std::move(host)), trust_(std::move(trust)), answer_(std::move(answer)) {}
  // A challenge nobody answered is cancelled rather than left to the time-out.
  ~Challenge() override { answer_->Set(false); }
  AuthenticationMethod Method() const override { return method_; }
  const std::string& Host() const override { return host_; }
  const ServerTrust* Trust() const override { return trust_ ? &*trust_ : nullptr; }
  void UseServerTrust() override { answer_->Set(method_ == AuthenticationMethod::ServerTrust); }
  void Cancel() override { answer_->Set(false); }

 private:
  AuthenticationMethod method_;
  std::string host_;
  std::optional<ServerTrust> trust_;
  std::shared_ptr<Answer> answer_;
};

}  // namespace

struct UrlConnection::State : std::enable_shared_from_this<UrlConnection::State> {
  UrlRequest request;
  IUrlConnectionDelegate* delegate = nullptr;
  ui::MainLoop* loop = nullptr;
  bool cancelled = false;  // main thread only
  std::stop_token stop;    // the loading thread's
  std::chrono::steady_clock::time_point deadline;
  std::string failure;     // our own failure text, loading thread only
  // Response header state, loading thread only.
  long status = 0;
  std::optional<AuthenticationMethod> authMethod;
  std::string requestHost;
  std::vector<std::unique_ptr<TrustContext>> trustContexts;  // loading thread only
  std::jthread thread;

  // Posts work for the delegate; it runs unless the connection was cancelled.
  void ToDelegate(std::function<void(IUrlConnectionDelegate&)> work) {
    loop->Post([self = shared_from_this(), work = std::move(work)] {
      if (!self->cancelled) work(*self->delegate);
    });
  }

  // Loading thread: asks the delegate and waits for its answer.
  bool Ask(AuthenticationMethod method, const std::string& host, std::optional<ServerTrust> trust) {
    auto answer = std::make_shared<Answer>();
    auto challenge = std::make_shared<Challenge>(method, host, std::move(trust), answer);
    ToDelegate([challenge](IUrlConnectionDelegate& d) { d.WillSendRequestForAuthenticationChallenge(challenge); });
    challenge.reset();  // the delegate holds it now; dropping it cancels it
    std::unique_lock lock(answer->mutex);
    answer->changed.wait_until(lock, stop, deadline, [&] { return answer->proceed.has_value(); });
    return answer->proceed.value_or(false);
  }

  void Run(std::stop_token token);
};

namespace {

std::string CurrentHost(CURL* curl) {
  char* url = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) return {};
  auto parsed = HttpUrl::Parse(url);
  if (!parsed) return {};
  std::string host = parsed->host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}


int VerifyServer(X509_STORE_CTX* store, void* arg) {
  auto* context = static_cast<TrustContext*>(arg);
  ServerTrust trust;
  trust.host = context->host;
  if (X509_verify_cert(store) != 1) {
    trust.verifyError = X509_STORE_CTX_get_error(store);
    if (trust.verifyError == X509_V_OK) trust.verifyError = X509_V_ERR_UNSPECIFIED;
  }
  trust.verifyErrorText = X509_verify_cert_error_string(trust.verifyError);
  const std::string text = trust.verifyErrorText;
  if (!context->state->Ask(AuthenticationMethod::ServerTrust, trust.host, trust)) {
    context->state->failure = std::string(url_text::kUntrustedServer) + text;
    return 0;
  }
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

CURLcode SetUpTls(CURL* curl, void* sslContext, void* arg) {
  auto* state = static_cast<UrlConnection::State*>(arg);
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  // One context per connection: the host is the one this connection goes to,
  // which after a redirect is not the request's.
  auto context = std::make_unique<TrustContext>(TrustContext{state, CurrentHost(curl)});
  X509_STORE* anchors = SSL_CTX_get_cert_store(ctx);
  if (X509_STORE_set_default_paths(anchors) != 1) return CURLE_SSL_CACERT_BADFILE;
  if (!state->request.extraAnchorsPem.empty()) {
    BIO* bio = BIO_new_mem_buf(state->request.extraAnchorsPem.data(),
                               static_cast<int>(state->request.extraAnchorsPem.size()));
    if (bio == nullptr) return CURLE_OUT_OF_MEMORY;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(anchors, cert);
      X509_free(cert);
    }
    BIO_free(bio);
  }
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  unsigned char address[16];
  const bool isAddress = inet_pton(AF_INET, context->host.c_str(), address) == 1 ||
                         inet_pton(AF_INET6, context->host.c_str(), address) == 1;
  const int named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, context->host.c_str())
                              : X509_VERIFY_PARAM_set1_host(param, context->host.c_str(), 0);
  if (named != 1) return CURLE_SSL_CONNECT_ERROR;
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, VerifyServer, context.get());
  state->trustContexts.push_back(std::move(context));
  return CURLE_OK;
}

size_t OnHeader(char* data, size_t size, size_t count, void* arg) {
  auto* state = static_cast<UrlConnection::State*>(arg);
  const std::size_t length = size * count;
  if (length > kMaxHeaderLine) return length;
  const std::string line(data, length);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    state->status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
    state->authMethod.reset();
    return length;
  }
  const std::string lower = LowerAscii(line);
  if (lower.starts_with("www-authenticate:")) {
    std::string scheme = lower.substr(17);
    scheme.erase(0, scheme.find_first_not_of(" \t"));
    AuthenticationMethod method = AuthenticationMethod::Other;
    if (scheme.starts_with("basic")) method = AuthenticationMethod::HttpBasic;
    else if (scheme.starts_with("digest")) method = AuthenticationMethod::HttpDigest;
    else if (scheme.starts_with("negotiate")) method = AuthenticationMethod::Negotiate;
    else if (scheme.starts_with("ntlm")) method = AuthenticationMethod::Ntlm;
    if (!state->authMethod) state->authMethod = method;
    return length;
  }
  if ((line == "\r\n" || line == "\n") && state->status == 401 && state->authMethod) {
    // No credentials are sent from this layer, so going on is no answer: the
    // challenge ends the request either way.
    state->Ask(*state->authMethod, state->requestHost, std::nullopt);
    state->failure = url_text::kChallengeCancelled;
    return 0;
  }
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* arg) {
  auto* state = static_cast<UrlConnection::State*>(arg);
  const std::size_t length = size * count;
  if (state->stop.stop_requested()) return 0;
  state->ToDelegate([chunk = std::vector<char>(data, data + length)](IUrlConnectionDelegate& d) {
    d.DidReceiveData(std::span<const char>(chunk.data(), chunk.size()));
  });
  return length;
}

int OnProgress(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<UrlConnection::State*>(arg)->stop.stop_requested() ? 1 : 0;
}

}  // namespace

void UrlConnection::State::Run(std::stop_token token) {
  stop = token;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
  }
  char errors[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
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
  if (stop.stop_requested()) return;
  if (result == CURLE_OK) {
    ToDelegate([](IUrlConnectionDelegate& d) { d.DidFinishLoading(); });
    return;
  }
  std::string message = !failure.empty() ? failure : (errors[0] != '\0' ? errors : curl_easy_strerror(result));
  ToDelegate([message](IUrlConnectionDelegate& d) { d.DidFailWithError(message); });
}

UrlConnection::UrlConnection(UrlRequest request, IUrlConnectionDelegate& delegate)
    : state_(std::make_shared<State>()) {
  std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  state_->request = std::move(request);
  state_->delegate = &delegate;
}

UrlConnection::~UrlConnection() {
  Cancel();
  if (state_->thread.joinable()) state_->thread.join();
}

void UrlConnection::Start() {
  if (state_->thread.joinable()) return;
  state_->loop = &ui::MainLoop::Require();
  if (auto url = HttpUrl::Parse(state_->request.url)) state_->requestHost = url->host;
  state_->deadline = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long long>(state_->request.timeoutSeconds * 1000));
  state_->thread = std::jthread([state = state_](std::stop_token token) { state->Run(token); });
}

void UrlConnection::Cancel() {
  state_->cancelled = true;
  state_->thread.request_stop();
}

}  // namespace korvi
