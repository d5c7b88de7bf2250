// One HTTP(S) request over libcurl, with the delegate callbacks of the
// platform's URL connections: each redirect offered to the delegate, the
// response, body chunks in arrival order, then finished or failed; a
// server-trust challenge for every TLS server and an HTTP authentication
// challenge for a 401 answer that asks for one, each waiting for the
// delegate's answer (a credential makes the connection ask again with it).
//
// Threads: the request runs on a thread of its own, and every delegate call
// is posted to the connection's poster: the main loop (MainLoop::Require())
// unless one was given. Start, Cancel and the destructor belong to the
// poster's thread. After Cancel no delegate call is made.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/ServerTrust.h"
#include "platform/http/UrlError.h"

namespace korvi {

struct UrlRequest {
  std::string url;
  double timeoutSeconds = 60.0;
  std::map<std::string, std::string> headers;
  // Named numbers a request carries for the loading system (not sent).
  std::map<std::string, int> properties;
  // Extra PEM trust anchors beside the system's (tests and pinned gateways).
  std::string extraAnchorsPem;
  std::string method = "GET";
  std::string body;  // sent with any method but GET and HEAD
};

// One HTTP response head.
struct UrlResponse {
  std::string url;
  int statusCode = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  // The first field of that name (ASCII case ignored); empty when none.
  std::string Header(std::string_view name) const;
};

enum class AuthenticationMethod { ServerTrust, HttpBasic, HttpDigest, Negotiate, Ntlm, Other };

struct ChallengeCredential {
  std::string user;
  std::string password;
};

// A question of the server the delegate answers once, on the main thread.
class AuthenticationChallenge {
 public:
  virtual ~AuthenticationChallenge() = default;
  virtual AuthenticationMethod Method() const = 0;
  virtual const std::string& Host() const = 0;
  virtual int32_t Port() const = 0;
  // The URL scheme ("http", "https").
  virtual const std::string& Protocol() const = 0;
  // The realm the server named; empty when none.
  virtual const std::string& Realm() const = 0;
  // Set for server trust only.
  virtual const ServerTrust* Trust() const = 0;
  // HTTP authentication: how many answers of this request were refused before.
  virtual int PreviousFailureCount() const = 0;
  // The credential the connection would try: the one refused last, or the
  // URL's own user and password.
  virtual const std::optional<ChallengeCredential>& ProposedCredential() const = 0;
  // HTTP authentication: the 401 response that asked.
  virtual const std::optional<UrlResponse>& FailureResponse() const = 0;
  // Server trust: go on with this server. HTTP authentication: not an answer;
  // the challenge is cancelled.
  virtual void UseServerTrust() = 0;
  // HTTP authentication: ask again with this credential. Server trust: not an
  // answer; the challenge is cancelled.
  virtual void UseCredential(const ChallengeCredential& credential) = 0;
  // Server trust: the server is refused (kServerCertificateUntrusted). HTTP
  // authentication: the 401 response is delivered as the answer.
  virtual void ContinueWithoutCredential() = 0;
  // The connection fails (kUserCancelledAuthentication).
  virtual void Cancel() = 0;
};

class IUrlConnectionDelegate {
 public:
  virtual ~IUrlConnectionDelegate() = default;
  virtual void DidReceiveData(std::span<const char> chunk) = 0;
  virtual void DidFinishLoading() = 0;
  virtual void DidFailWithError(const std::string& localizedDescription) = 0;
  virtual void WillSendRequestForAuthenticationChallenge(const std::shared_ptr<AuthenticationChallenge>& challenge) = 0;
  // A redirect: true follows it; false ends the connection here with no
  // further call (the delegate has taken the redirect over).
  virtual bool WillSendRequest(const UrlRequest& /*newRequest*/, const UrlResponse& /*redirectResponse*/) { return true; }
  // The head of the response whose body follows.
  virtual void DidReceiveResponse(const UrlResponse& /*response*/) {}
  // The failure with its code; by default as DidFailWithError.
  virtual void DidFailWithUrlError(const UrlError& error) { DidFailWithError(error.description); }
};

class UrlConnection {
 public:
  // Runs a delegate call on the delegate's thread, later.
  using Poster = std::function<void(std::function<void()>)>;

  // The delegate must outlive the connection. An empty poster posts to the
  // main loop.
  UrlConnection(UrlRequest request, IUrlConnectionDelegate& delegate, Poster poster = {});
  // Stops the loading thread and waits for it.
  ~UrlConnection();
  UrlConnection(const UrlConnection&) = delete;
  UrlConnection& operator=(const UrlConnection&) = delete;

  void Start();
  // No delegate call after this; the loading thread stops soon.
  void Cancel();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The texts of this layer's own failures.
namespace url_text {
constexpr const char* kChallengeCancelled = "The server's challenge was cancelled.";
constexpr const char* kUntrustedServer = "The server's certificate is not trusted: ";
constexpr const char* kTooManyRedirects = "The server redirected the request too many times.";
}  // namespace url_text

}  // namespace korvi
