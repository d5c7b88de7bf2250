/*
 * Turns the web engine's two callback-style requests into challenges the prompts can answer. Each
 * constructor copies the request's fields and stores its one callback, leaving the other empty. An
 * answer takes the callback out of the member before calling it, so the first answer counts and
 * later ones, the destructor's included, find nothing to call.
 */
#include "WebViewControl/view/WebEngineChallenge.h"

#include <utility>

namespace korvi {

namespace {

// The match is exact and case-sensitive, so "basic" gives Other.
AuthenticationMethod MethodOfScheme(const std::string& scheme) {
  if (scheme == "Basic") return AuthenticationMethod::HttpBasic;
  if (scheme == "Digest") return AuthenticationMethod::HttpDigest;
  if (scheme == "NTLM") return AuthenticationMethod::Ntlm;
  if (scheme == "Negotiate") return AuthenticationMethod::Negotiate;
  return AuthenticationMethod::Other;
}

}  // namespace

WebEngineChallenge::WebEngineChallenge(const ui::WebServerTrustChallenge& challenge, std::function<void(bool)> decide)
    : method_(AuthenticationMethod::ServerTrust),
      host_(challenge.host),
      port_(challenge.port),
      protocol_("https"),
      trust_(ServerTrust{challenge.host, challenge.verifyError, challenge.verifyErrorText, challenge.certificatePem}),
      decide_(std::move(decide)) {}

WebEngineChallenge::WebEngineChallenge(const ui::WebCredentialChallenge& challenge,
                                       std::function<void(std::optional<ui::WebCredential>)> answer)
    : method_(MethodOfScheme(challenge.scheme)),
      host_(challenge.host),
      port_(challenge.port),
      protocol_(challenge.protocol),
      realm_(challenge.realm),
      previous_failures_(challenge.previousFailureCount),
      answer_(std::move(answer)) {
  // A proposed user comes with an empty password, and without one ProposedCredential() stays
  // empty.
  if (challenge.proposedUser) proposed_ = ChallengeCredential{*challenge.proposedUser, {}};
}

WebEngineChallenge::~WebEngineChallenge() { Refuse(); }

void WebEngineChallenge::Refuse() {
  // The member is emptied before the call, so a callback that comes back into this object cannot
  // be answered twice.
  if (auto decide = std::exchange(decide_, nullptr)) decide(false);
  if (auto answer = std::exchange(answer_, nullptr)) answer(std::nullopt);
}

void WebEngineChallenge::UseServerTrust() {
  if (auto decide = std::exchange(decide_, nullptr)) return decide(true);
  // Reached for a sign-in, which is cancelled, or after an earlier answer, when nothing happens.
  Refuse();
}

void WebEngineChallenge::UseCredential(const ChallengeCredential& credential) {
  if (auto answer = std::exchange(answer_, nullptr)) return answer(ui::WebCredential{credential.user, credential.password});
  Refuse();
}

void WebEngineChallenge::ContinueWithoutCredential() { Refuse(); }

void WebEngineChallenge::Cancel() { Refuse(); }

}  // namespace korvi
