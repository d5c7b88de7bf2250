// The probe run before a web console is saved: one GET of the console URL
// (marked so the URL-loading intercept leaves it alone), its body read as
// name-value pairs, and one of four statuses reported through Completed.
//
// Threads: main thread only; the connection's callbacks and Completed arrive
// on the main loop.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "WebViewControl/helpers/WebViewTexts.h"
#include "foundation/core/Event.h"
#include "platform/http/HttpUrl.h"
#include "platform/http/UrlConnection.h"

namespace korvi {

struct WebConsoleValidationStatus {
  enum : int { Valid = 0, NotAConsole = 1, Error = 2, Cancelled = 3 };
};

struct WebConsoleValidationEventArgs {
  WebConsoleValidationEventArgs(int status, std::string version, std::string message)
      : Status(status), Version(std::move(version)), Message(std::move(message)) {}
  int Status;
  std::string Version;
  std::string Message;
};

class WebConsoleValidator {
 public:
  explicit WebConsoleValidator(const std::string& url);
  ~WebConsoleValidator();
  WebConsoleValidator(const WebConsoleValidator&) = delete;
  WebConsoleValidator& operator=(const WebConsoleValidator&) = delete;

  Event<WebConsoleValidationEventArgs> Completed;

  void Start();
  // With a probe running: stops it and reports Cancelled; otherwise nothing.
  void Cancel();

  class ConnectionDelegate final : public IUrlConnectionDelegate {
   public:
    Event<NoArgs> Finished;
    Event<std::string> Failed;
    std::string Version;
    bool IsConsole = false;

    ConnectionDelegate();
    void DidReceiveData(std::span<const char> chunk) override;
    void DidFinishLoading() override;
    void DidFailWithError(const std::string& localizedDescription) override;
    void WillSendRequestForAuthenticationChallenge(const std::shared_ptr<AuthenticationChallenge>& challenge) override;

   private:
    // The body so far: a parameter may be cut between two reads, so the
    // pairs are read from the whole body.
    std::string body_;
    bool truncated_ = false;
  };

 private:
  void Report(int status, std::string version, std::string message);
  void Retire();

  std::optional<HttpUrl> url_;
  std::shared_ptr<ConnectionDelegate> delegate_;
  std::unique_ptr<UrlConnection> connection_;
  Subscription finished_;
  Subscription failed_;
};

}  // namespace korvi
