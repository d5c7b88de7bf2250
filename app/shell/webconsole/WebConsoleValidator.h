// The probe run before a web console is saved: one GET of the console URL
// (marked so the URL-loading intercept leaves it alone), its body read as
// name-value pairs, and one of four statuses reported through Completed.
//
// With prompts set, a console whose certificate nothing trusts (but the user
// may accept) or that asks to sign in is put to the user instead of being
// refused: a yes accepts that certificate for that host and port only (for
// the web-console view too, in this run), a sign-in is sent to that server
// only and, once the console answered, kept for the session (or for good
// when the user asked to keep it); a no ends the probe as Cancelled.
//
// Threads: main thread only; the connection's callbacks and Completed arrive
// on the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>

#include "WebViewControl/helpers/WebViewTexts.h"
#include "foundation/core/Event.h"
#include "platform/http/HttpUrl.h"
#include "platform/credentialstorage/CredentialStorage.h"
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

// What the probe asks the user; each answer is given once, on the main
// thread, at once or later.
class IWebConsoleProbePrompts {
 public:
  virtual ~IWebConsoleProbePrompts() = default;
  // The console's certificate is not trusted: true goes on with it.
  virtual void AskTrust(const std::string& host, int32_t port, std::function<void(bool)> answer) = 0;
  // The console asks to sign in (url: the page that asked); prefill: the
  // user name tried before, if any. The answer: the credential and whether
  // to keep it, or none.
  virtual void AskCredential(const std::string& url, const std::optional<std::string>& prefill,
                             std::function<void(std::optional<UrlCredential>, bool keep)> answer) = 0;
};

class WebConsoleValidator {
 public:
  explicit WebConsoleValidator(const std::string& url);
  ~WebConsoleValidator();
  WebConsoleValidator(const WebConsoleValidator&) = delete;
  WebConsoleValidator& operator=(const WebConsoleValidator&) = delete;

  Event<WebConsoleValidationEventArgs> Completed;

  // Must outlive the probe; none (the default): such consoles are refused.
  void SetPrompts(IWebConsoleProbePrompts* prompts) { prompts_ = prompts; }

  void Start();
  // With a probe running: stops it and reports Cancelled; otherwise nothing.
  void Cancel();

  class ConnectionDelegate final : public IUrlConnectionDelegate {
   public:
    Event<NoArgs> Finished;
    Event<std::string> Failed;
    std::string Version;
    bool IsConsole = false;
    // The user said no to a prompt: the failure that follows is a cancel.
    bool Declined = false;
    IWebConsoleProbePrompts* Prompts = nullptr;
    // The sign-in the console took, where it goes, and whether to keep it
    // for good.
    std::optional<std::pair<UrlCredential, ProtectionSpace>> SignIn;
    bool KeepSignIn = false;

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
    // Answers to prompts find the delegate gone once the probe has ended.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  };

 private:
  void Report(int status, std::string version, std::string message);
  void Retire();

  std::optional<HttpUrl> url_;
  IWebConsoleProbePrompts* prompts_ = nullptr;
  std::shared_ptr<ConnectionDelegate> delegate_;
  std::unique_ptr<UrlConnection> connection_;
  Subscription finished_;
  Subscription failed_;
};

}  // namespace korvi
