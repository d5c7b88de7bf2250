// A protocol class's handler of one request, as the URL loading system runs
// it: made for a request it can take, started on a loading thread, and
// passing the response, data, completion or failure to the loading system's
// client. The client learns of a redirect it must follow itself through
// WasRedirectedToRequest.
//
// Threads: StartLoading, StopLoading and every client call on the load's
// loading thread.
#pragma once

#include <memory>
#include <span>

#include "platform/http/UrlConnection.h"
#include "platform/http/UrlError.h"

namespace korvi {

class UrlProtocol;

// How the loading system may cache a response; the numbers are the platform's.
enum class CacheStoragePolicy : int { Allowed = 0, AllowedInMemoryOnly = 1, NotAllowed = 2 };

class IUrlProtocolClient {
 public:
  virtual ~IUrlProtocolClient() = default;
  virtual void DidReceiveResponse(UrlProtocol& protocol, const UrlResponse& response, CacheStoragePolicy policy) = 0;
  // The load ends here: the client loads request itself if it wants to.
  virtual void WasRedirectedToRequest(UrlProtocol& protocol, const UrlRequest& request,
                                      const UrlResponse& redirectResponse) = 0;
  virtual void DidLoadData(UrlProtocol& protocol, std::span<const char> data) = 0;
  virtual void DidFinishLoading(UrlProtocol& protocol) = 0;
  virtual void DidFailWithError(UrlProtocol& protocol, const UrlError& error) = 0;
};

class UrlProtocol : public std::enable_shared_from_this<UrlProtocol> {
 public:
  UrlProtocol(UrlRequest request, std::shared_ptr<IUrlProtocolClient> client)
      : request_(std::move(request)), client_(std::move(client)) {}
  virtual ~UrlProtocol() = default;
  UrlProtocol(const UrlProtocol&) = delete;
  UrlProtocol& operator=(const UrlProtocol&) = delete;

  const UrlRequest& Request() const { return request_; }
  // Null when the loading system gave none.
  IUrlProtocolClient* Client() const { return client_.get(); }

  virtual void StartLoading() = 0;
  // Ends the load; the client hears nothing more.
  virtual void StopLoading() = 0;

 private:
  const UrlRequest request_;
  const std::shared_ptr<IUrlProtocolClient> client_;
};

}  // namespace korvi
