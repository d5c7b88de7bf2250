// The loading system's own protocol for http and https: one URL connection
// whose server trust is the platform's verdict (nobody is asked) and whose
// HTTP authentication challenges are left unanswered (the 401 page loads).
// Redirects are followed by the connection.
#pragma once

#include <memory>

#include "platform/urlloading/UrlProtocol.h"

namespace korvi {

class HttpUrlProtocol final : public UrlProtocol, private IUrlConnectionDelegate {
 public:
  using UrlProtocol::UrlProtocol;
  ~HttpUrlProtocol() override;

  static bool CanInit(const UrlRequest& request);

  void StartLoading() override;
  void StopLoading() override;

 private:
  void DidReceiveData(std::span<const char> chunk) override;
  void DidFinishLoading() override;
  void DidFailWithError(const std::string& localizedDescription) override;
  void DidFailWithUrlError(const UrlError& error) override;
  void WillSendRequestForAuthenticationChallenge(const std::shared_ptr<AuthenticationChallenge>& challenge) override;
  void DidReceiveResponse(const UrlResponse& response) override;

  std::unique_ptr<UrlConnection> connection_;
};

}  // namespace korvi
