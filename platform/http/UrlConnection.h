// One HTTP(S) request over libcurl, with the delegate callbacks of the
// platform's URL connections: body chunks in arrival order, then finished or
// failed; a server-trust challenge for every TLS server and an HTTP
// authentication challenge for a 401 answer that asks for one, each waiting
// for the delegate's answer.
//
// Threads: Start, Cancel and the destructor on the main thread; the request
// runs on a loading thread of its own, and every delegate call is posted to
// the main loop (MainLoop::Require()). After Cancel no delegate call is made.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/http/ServerTrust.h"

namespace korvi {

struct UrlRequest {
  std::string url;
  double timeoutSeconds = 60.0;
  std::map<std::string, std::string> headers;
  // Named numbers a request carries for the loading system (not sent).
  std::map<std::string, int> properties;
  // Extra PEM trust anchors beside the system's (tests and pinned gateways).
  std::string extraAnchorsPem;
};

enum class AuthenticationMethod { ServerTrust, HttpBasic, HttpDigest, Negotiate, Ntlm, Other };

// A question of the server the delegate answers once, on the main thread.
class AuthenticationChallenge {
 public:
  virtual ~AuthenticationChallenge() = default;
  virtual AuthenticationMethod Method() const = 0;
  virtual const std::string& Host() const = 0;
  // Set for server trust only.
  virtual const ServerTrust* Trust() const = 0;
  // Server trust: go on with this server. HTTP authentication: not supported
  // here; the challenge is cancelled.
  virtual void UseServerTrust() = 0;
  // The connection fails (with a cancelled-challenge error).
  virtual void Cancel() = 0;
};

class IUrlConnectionDelegate {
 public:
  virtual ~IUrlConnectionDelegate() = default;
  virtual void DidReceiveData(std::span<const char> chunk) = 0;
  virtual void DidFinishLoading() = 0;
  virtual void DidFailWithError(const std::string& localizedDescription) = 0;
  virtual void WillSendRequestForAuthenticationChallenge(const std::shared_ptr<AuthenticationChallenge>& challenge) = 0;
};

class UrlConnection {
 public:
  // The delegate must outlive the connection.
  UrlConnection(UrlRequest request, IUrlConnectionDelegate& delegate);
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
}  // namespace url_text

}  // namespace korvi
