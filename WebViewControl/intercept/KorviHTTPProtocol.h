// The URL-loading intercept: a protocol class of the URL loading system that
// takes the requests to the host of a registered web console, asks again for
// each with a connection of its own on the loading thread (marked, so that it
// is not taken twice), passes response, data, completion and failure to the
// loading system's client, and hands the challenges it cannot settle to the
// console's view (IHTTPProtocolHandler), which answers through
// ResolveCredential and ResolveServerTrust.
//
// Threads: the statics on any thread (the registry has its lock); the
// instance's loading on its loading thread; the Resolve calls on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "WebViewControl/intercept/IHTTPProtocolHandler.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/urlloading/LoadingThread.h"
#include "platform/urlloading/UrlProtocol.h"

namespace korvi {

class KorviHTTPProtocol;

// The connection's delegate: the owning protocol's half that the connection calls.
class KorviHTTPProtocolConnectionDelegate final : public IUrlConnectionDelegate {
 public:
  explicit KorviHTTPProtocolConnectionDelegate(KorviHTTPProtocol& owner) : owner_(owner) {}
  bool CanAuthenticateAgainstProtectionSpace() const { return true; }
  bool ShouldUseCredentialStorage() const { return true; }

  bool WillSendRequest(const UrlRequest& newRequest, const UrlResponse& redirectResponse) override;
  void WillSendRequestForAuthenticationChallenge(const std::shared_ptr<AuthenticationChallenge>& challenge) override;
  void DidReceiveResponse(const UrlResponse& response) override;
  void DidReceiveData(std::span<const char> chunk) override;
  void DidFailWithError(const std::string& localizedDescription) override;
  void DidFailWithUrlError(const UrlError& error) override;
  void DidFinishLoading() override;

 private:
  KorviHTTPProtocol& owner_;
};

class KorviHTTPProtocol final : public UrlProtocol {
 public:
  // Registry: the handler of a host and port (replacing an earlier one).
  static void Register(std::shared_ptr<ProtocolHandlerLink> handler, const std::string& host, int32_t port);
  // Drops every entry of the handler (its view is going away).
  static void Unregister(const ProtocolHandlerLink* handler);
  static std::shared_ptr<ProtocolHandlerLink> FindHandler(const std::string& key);
  static std::string RegistryKey(const std::string& host, int32_t port);
  // The key of the request's host and port; empty when the URL has no port.
  static std::string RegistryKey(const UrlRequest& request);
  // Registers this class with the URL loading system (again is harmless).
  static void RegisterClass();

  // The admission rule.
  static bool CanInitWithRequest(const UrlRequest& request);
  static UrlRequest CanonicalRequestForRequest(const UrlRequest& request) { return request; }
  static bool RequestIsCacheEquivalent(const UrlRequest& a, const UrlRequest& b);
  // The marker a request carries, or -1.
  static int MarkerOf(const UrlRequest& request);

  KorviHTTPProtocol(UrlRequest request, std::shared_ptr<IUrlProtocolClient> client);
  ~KorviHTTPProtocol() override;

  void StartLoading() override;
  void StopLoading() override;

  // The view's answers (main thread). No user name: the challenge is cancelled.
  void ResolveCredential(std::optional<std::string> userName, std::string password,
                         std::shared_ptr<AuthenticationChallenge> challenge, bool save);
  void ResolveServerTrust(bool accept, std::shared_ptr<AuthenticationChallenge> challenge);

  // The protection space a challenge names.
  static ProtectionSpace ProtectionSpaceOf(const AuthenticationChallenge& challenge);

 private:
  friend class KorviHTTPProtocolConnectionDelegate;
  struct CredentialAnswer {
    std::optional<UrlCredential> credential;
    std::shared_ptr<AuthenticationChallenge> challenge;
    bool save = false;
  };
  void ResolveCredentialOnThread(const CredentialAnswer& answer);
  void ResolveServerTrustOnThread(bool accept, const std::shared_ptr<AuthenticationChallenge>& challenge);
  std::shared_ptr<KorviHTTPProtocol> Self();
  // The thread this load runs on while it is still running, else null.
  std::shared_ptr<LoadingThread> LiveLoadingThread() const;
  // The handler of the connection's current request, or null.
  std::shared_ptr<ProtocolHandlerLink> HandlerFor(const std::string& url) const;

  // Loading thread only.
  std::unique_ptr<UrlConnection> connection_;
  KorviHTTPProtocolConnectionDelegate delegate_{*this};
  UrlRequest mutable_request_;
  std::string current_url_;
  // The user accepted a server the platform did not trust: no stored
  // password goes to it without asking.
  bool trust_accepted_by_user_ = false;
  std::weak_ptr<LoadingThread> loading_thread_;  // set by StartLoading, read on any thread
  mutable std::mutex thread_mutex_;              // guards loading_thread_
};

}  // namespace korvi
