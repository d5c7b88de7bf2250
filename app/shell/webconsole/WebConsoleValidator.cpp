#include "app/shell/webconsole/WebConsoleValidator.h"

#include "WebViewControl/helpers/AcceptedCertificates.h"
#include "WebViewControl/intercept/KorviHTTPProtocol.h"
#include "app/shell/helpers/AppHelpers.h"
#include "app/shell/ShellLog.h"
#include "app/shell/webconsole/WebConsoleTexts.h"
#include "foundation/settings/ConfigStore.h"
#include "foundation/text/AsciiCase.h"
#include "platform/ui/MainLoop.h"

namespace korvi {
namespace text = webconsole_text;
namespace {

// A console's answer to the probe is a short list of pairs; a body longer
// than this is no console's, and only its first part is read.
constexpr std::size_t kMaxProbeBodyBytes = 64 * 1024;

// The console's address for a prompt, when the challenge has no response.
std::string PromptUrlOf(const AuthenticationChallenge& challenge) {
  return challenge.Protocol() + "://" + challenge.Host() + ":" + std::to_string(challenge.Port());
}

}  // namespace

WebConsoleValidator::ConnectionDelegate::ConnectionDelegate() : Version(text::kDefaultVersion) {}

void WebConsoleValidator::ConnectionDelegate::DidReceiveData(std::span<const char> chunk) {
  const std::size_t room = kMaxProbeBodyBytes - body_.size();
  if (chunk.size() > room) truncated_ = true;
  body_.append(chunk.data(), std::min(room, chunk.size()));
}

void WebConsoleValidator::ConnectionDelegate::DidFinishLoading() {
  if (truncated_) ShellLog().Info(log_module::kApp, "Probe answer longer than {0} bytes; the rest is ignored",
                                  kMaxProbeBodyBytes);
  // The pairs may be on separate lines; line ends separate them as '&' does.
  std::string pairs = body_;
  for (char& c : pairs) {
    if (c == '\r' || c == '\n') c = '&';
  }
  const auto values = AppHelpers::ParseQueryString(pairs);
  if (const auto marker = values.find(std::string(text::kMarkerParam));
      marker != values.end() && ascii::EqualsIgnoreCase(marker->second, text::kMarkerValue)) {
    IsConsole = true;
  }
  if (const auto version = values.find(std::string(text::kVersionParam)); version != values.end()) {
    IsConsole = true;
    Version = version->second;
  }
  Finished.Raise(NoArgs{});
}

void WebConsoleValidator::ConnectionDelegate::DidFailWithError(const std::string& localizedDescription) {
  Failed.Raise(localizedDescription);
}

void WebConsoleValidator::ConnectionDelegate::WillSendRequestForAuthenticationChallenge(
    const std::shared_ptr<AuthenticationChallenge>& challenge) {
  std::weak_ptr<bool> alive = alive_;
  if (challenge->Method() != AuthenticationMethod::ServerTrust) {
    // Without prompts the probe has no credentials to give; a prompt for
    // them is no console's answer.
    const bool password = challenge->Method() == AuthenticationMethod::HttpBasic ||
                          challenge->Method() == AuthenticationMethod::HttpDigest ||
                          challenge->Method() == AuthenticationMethod::Ntlm;
    if (Prompts == nullptr || !password) {
      challenge->Cancel();
      return;
    }
    ShellLog().Info(log_module::kApp, "Probe asked to sign in by {0}", challenge->Host());
    const auto& failure = challenge->FailureResponse();
    std::optional<std::string> tried;
    if (challenge->ProposedCredential()) tried = challenge->ProposedCredential()->user;
    Prompts->AskCredential(failure ? failure->url : PromptUrlOf(*challenge), tried,
                           [this, alive, challenge](std::optional<UrlCredential> credential, bool keep) {
                             if (!alive.lock()) return challenge->Cancel();
                             if (!credential || credential->user.empty()) {
                               Declined = true;
                               return challenge->Cancel();
                             }
                             SignIn = std::make_pair(*credential, KorviHTTPProtocol::ProtectionSpaceOf(*challenge));
                             KeepSignIn = keep;
                             challenge->UseCredential({credential->user, credential->password});
                           });
    return;
  }
  ShellLog().Info(log_module::kApp, "Probe asks about the certificate of {0}", challenge->Host());
  const ServerTrust& trust = *challenge->Trust();
  const ServerTrustResult result = EvaluateServerTrust(trust);
  if (result == ServerTrustResult::Proceed || result == ServerTrustResult::Unspecified) {
    challenge->UseServerTrust();
    return;
  }
  if (result == ServerTrustResult::RecoverableTrustFailure && Prompts != nullptr) {
    const std::string host = challenge->Host();
    const int32_t port = challenge->Port();
    if (AcceptedCertificates::IsAccepted(host, port, trust.certificatePem)) {
      challenge->UseServerTrust();
      return;
    }
    Prompts->AskTrust(host, port, [this, alive, challenge, host, port, pem = trust.certificatePem](bool accept) {
      if (!alive.lock()) return challenge->Cancel();
      if (!accept) {
        Declined = true;
        return challenge->Cancel();
      }
      AcceptedCertificates::Accept(host, port, pem);
      challenge->UseServerTrust();
    });
    return;
  }
  challenge->Cancel();
}

WebConsoleValidator::WebConsoleValidator(const std::string& url) : url_(HttpUrl::Parse(url)) {}

WebConsoleValidator::~WebConsoleValidator() {
  finished_.Close();
  failed_.Close();
  connection_.reset();
}

void WebConsoleValidator::Start() {
  if (connection_) return;
  if (!url_) {
    Report(WebConsoleValidationStatus::Error, "", std::string(text::kInvalidUrlMessage));
    return;
  }
  UrlRequest request;
  request.url = url_->absolute;
  request.timeoutSeconds = text::kProbeTimeoutSeconds;
  request.properties[korvi_http_protocol::kPropertyKey] = korvi_http_protocol::kHandledMarker;
  request.headers[std::string(text::kUserAgentHeader)] =
      ConfigStore::Store()->GetString(text::kUserAgentKey).value_or("");
  delegate_ = std::make_shared<ConnectionDelegate>();
  delegate_->Prompts = prompts_;
  finished_ = delegate_->Finished.Subscribe([this](const NoArgs&) {
    const bool console = delegate_->IsConsole;
    std::string version = delegate_->Version;
    if (console && delegate_->SignIn) {
      // The console took the sign-in: kept for this run, for good only when
      // the user asked so.
      auto [credential, space] = *delegate_->SignIn;
      credential.persistence =
          delegate_->KeepSignIn ? CredentialPersistence::Permanent : CredentialPersistence::ForSession;
      CredentialStorage::Shared().SetDefaultCredential(credential, space);
    }
    Retire();
    Report(console ? WebConsoleValidationStatus::Valid : WebConsoleValidationStatus::NotAConsole, std::move(version), "");
  });
  failed_ = delegate_->Failed.Subscribe([this](const std::string& message) {
    const bool declined = delegate_->Declined;
    Retire();
    if (declined) return Report(WebConsoleValidationStatus::Cancelled, "", "");
    Report(WebConsoleValidationStatus::Error, "", message);
  });
  connection_ = std::make_unique<UrlConnection>(std::move(request), *delegate_);
  connection_->Start();
}

void WebConsoleValidator::Cancel() {
  if (!connection_) return;
  connection_->Cancel();
  Retire();
  Report(WebConsoleValidationStatus::Cancelled, "", "");
}

void WebConsoleValidator::Retire() {
  // The connection and its delegate may be on the stack of this very call
  // (a delegate event), and a Completed handler may drop this validator: both
  // are released on the main loop, after the call has returned.
  std::shared_ptr<UrlConnection> connection(std::move(connection_));
  std::shared_ptr<ConnectionDelegate> delegate(std::move(delegate_));
  auto finished = std::make_shared<Subscription>(std::move(finished_));
  auto failed = std::make_shared<Subscription>(std::move(failed_));
  finished->Close();
  failed->Close();
  ui::MainLoop::Require().Post([connection, delegate, finished, failed] {});
}

void WebConsoleValidator::Report(int status, std::string version, std::string message) {
  if (!Completed.HasSubscribers()) return;
  Completed.Raise(WebConsoleValidationEventArgs(status, std::move(version), std::move(message)));
}

}  // namespace korvi
