/*
 * Ties one URL connection to the loading system: StartLoading opens it on the current loading
 * thread, and its callbacks are handed on to the client, or dropped when there is none.
 * StopLoading destroys the connection.
 */
#include "platform/urlloading/HttpUrlProtocol.h"

#include "platform/http/HttpUrl.h"
#include "platform/urlloading/LoadingThread.h"

namespace korvi {

HttpUrlProtocol::~HttpUrlProtocol() = default;

bool HttpUrlProtocol::CanInit(const UrlRequest& request) {
  const auto url = HttpUrl::Parse(request.url);
  return url && !url->host.empty() && (url->scheme == "http" || url->scheme == "https");
}

void HttpUrlProtocol::StartLoading() {
  LoadingThread* thread = LoadingThread::Current();
  // Off a loading thread, or with a connection already held, the call does nothing.
  if (thread == nullptr || connection_) return;
  // The poster shares the thread's queue, not the thread object, so it can still be called after
  // that object is gone.
  connection_ = std::make_unique<UrlConnection>(
      Request(), static_cast<IUrlConnectionDelegate&>(*this), thread->MakePoster());
  connection_->Start();
}

void HttpUrlProtocol::StopLoading() { connection_.reset(); }

void HttpUrlProtocol::DidReceiveData(std::span<const char> chunk) {
  if (auto* client = Client()) client->DidLoadData(*this, chunk);
}

void HttpUrlProtocol::DidFinishLoading() {
  if (auto* client = Client()) client->DidFinishLoading(*this);
}

void HttpUrlProtocol::DidFailWithError(const std::string& localizedDescription) {
  // A plain description gets the unknown code and the request's URL, then takes the same path as a
  // full error.
  DidFailWithUrlError(UrlError{url_error::kUnknown, localizedDescription, Request().url});
}

void HttpUrlProtocol::DidFailWithUrlError(const UrlError& error) {
  if (auto* client = Client()) client->DidFailWithError(*this, error);
}

void HttpUrlProtocol::WillSendRequestForAuthenticationChallenge(
    const std::shared_ptr<AuthenticationChallenge>& challenge) {
  if (challenge->Method() == AuthenticationMethod::ServerTrust) {
    const ServerTrustResult result = EvaluateServerTrust(*challenge->Trust());
    // Unspecified is accepted just like Proceed; other results go on without a credential.
    if (result == ServerTrustResult::Proceed || result == ServerTrustResult::Unspecified) {
      challenge->UseServerTrust();
    } else {
      challenge->ContinueWithoutCredential();
    }
    return;
  }
  challenge->ContinueWithoutCredential();
}

void HttpUrlProtocol::DidReceiveResponse(const UrlResponse& response) {
  if (auto* client = Client()) client->DidReceiveResponse(*this, response, CacheStoragePolicy::Allowed);
}

}  // namespace korvi
