// What the URL-loading intercept asks of a web console's view, and the link
// through which it reaches the view: the intercept runs on loading threads,
// the view on the main thread, so every call goes through the link, which
// posts it to the main loop and drops it once the view is gone.
#pragma once

#include <memory>
#include <string>

#include "platform/http/UrlConnection.h"
#include "platform/ui/MainLoop.h"

namespace korvi {

class KorviHTTPProtocol;

// Main thread.
class IHTTPProtocolHandler {
 public:
  virtual ~IHTTPProtocolHandler() = default;
  // The user decides about a server the platform did not trust.
  virtual void HandleServerTrustChallenge(std::shared_ptr<KorviHTTPProtocol> resolver,
                                          std::shared_ptr<AuthenticationChallenge> challenge) = 0;
  // The user is asked for a user name and password.
  virtual void HandleCredentialChallenge(std::shared_ptr<KorviHTTPProtocol> resolver,
                                         std::shared_ptr<AuthenticationChallenge> challenge) = 0;
  // Notifications of the console's responses, redirects and page bodies.
  virtual void TrackLoginPage(const UrlResponse& response) = 0;
  virtual void UpdateCurrentUrl(const UrlResponse& response) = 0;
  virtual void CheckLoginMarkers(const std::string& data) = 0;
};

// Any thread. Made by the view on the main thread, detached by it before it goes.
class ProtocolHandlerLink {
 public:
  ProtocolHandlerLink(IHTTPProtocolHandler& handler, std::string homeUrl);

  // The console's home URL (IHTTPProtocolHandler.HomeUrl), and its host.
  const std::string& HomeUrl() const { return home_url_; }
  const std::string& HomeHost() const { return home_host_; }
  // Runs work with the handler on the main thread, unless it was detached by then.
  void Post(std::function<void(IHTTPProtocolHandler&)> work);
  // Main thread: no call reaches the handler after this.
  void Detach() { alive_.reset(); }
  bool Attached() const;

 private:
  IHTTPProtocolHandler* handler_;
  const std::string home_url_;
  const std::string home_host_;
  ui::MainLoop* loop_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::weak_ptr<bool> watch_ = alive_;
};

}  // namespace korvi
