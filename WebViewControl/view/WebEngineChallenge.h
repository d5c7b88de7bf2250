// A certificate or sign-in request of the web engine in the shape of the
// URL-loading layer's challenges, so the console's certificate and
// credential prompts answer both the same way. The engine's answer function
// is called once: a challenge dropped unanswered refuses the certificate or
// cancels the sign-in, so the engine never waits for ever.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/http/ServerTrust.h"
#include "platform/http/UrlConnection.h"
#include "platform/webview/WebView.h"

namespace korvi {

class WebEngineChallenge final : public AuthenticationChallenge {
 public:
  WebEngineChallenge(const ui::WebServerTrustChallenge& challenge, std::function<void(bool trust)> decide);
  WebEngineChallenge(const ui::WebCredentialChallenge& challenge,
                     std::function<void(std::optional<ui::WebCredential>)> answer);
  ~WebEngineChallenge() override;
  WebEngineChallenge(const WebEngineChallenge&) = delete;
  WebEngineChallenge& operator=(const WebEngineChallenge&) = delete;

  AuthenticationMethod Method() const override { return method_; }
  const std::string& Host() const override { return host_; }
  int32_t Port() const override { return port_; }
  const std::string& Protocol() const override { return protocol_; }
  const std::string& Realm() const override { return realm_; }
  const ServerTrust* Trust() const override { return trust_ ? &*trust_ : nullptr; }
  int PreviousFailureCount() const override { return previous_failures_; }
  const std::optional<ChallengeCredential>& ProposedCredential() const override { return proposed_; }
  const std::optional<UrlResponse>& FailureResponse() const override { return failure_; }

  // Trust: trusts the certificate. Sign-in: not an answer; cancels.
  void UseServerTrust() override;
  // Sign-in: sends the credential. Trust: not an answer; refuses.
  void UseCredential(const ChallengeCredential& credential) override;
  // The engine cannot show a refusal in place of the page: trust is
  // refused, a sign-in cancelled.
  void ContinueWithoutCredential() override;
  void Cancel() override;

 private:
  void Refuse();

  AuthenticationMethod method_;
  std::string host_;
  int32_t port_ = 0;
  std::string protocol_;
  std::string realm_;
  std::optional<ServerTrust> trust_;
  int previous_failures_ = 0;
  std::optional<ChallengeCredential> proposed_;
  std::optional<UrlResponse> failure_;
  std::function<void(bool)> decide_;
  std::function<void(std::optional<ui::WebCredential>)> answer_;
};

}  // namespace korvi
