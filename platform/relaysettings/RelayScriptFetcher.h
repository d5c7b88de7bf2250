// Fetches a relay auto-configuration script over HTTP: one GET, its answer's
// status, status line and body, and whether the transfer failed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

namespace korvi {

struct HttpGetResult {
  bool failed = false;     // the transfer did not complete; errorText says why
  std::string errorText;
  int32_t statusCode = 0;  // of the answer, when one came
  std::string statusLine;  // "HTTP/1.1 404 Not Found", without the line end
  std::string body;
};

class IRelayScriptFetcher {
 public:
  virtual ~IRelayScriptFetcher() = default;
  // GET url. A body longer than maxBytes fails the transfer; so does a stop
  // request.
  virtual HttpGetResult Get(const std::string& url, std::size_t maxBytes, std::stop_token stop) = 0;
};

// Over libcurl: http and https only, no redirects followed, no relay used for
// the script itself, and a time limit on the whole transfer.
class CurlRelayScriptFetcher final : public IRelayScriptFetcher {
 public:
  // A script server that has not answered by then is not going to.
  static constexpr std::chrono::milliseconds kTransferTimeLimit{30000};
  static constexpr std::chrono::milliseconds kConnectTimeLimit{10000};

  HttpGetResult Get(const std::string& url, std::size_t maxBytes, std::stop_token stop) override;
};

}  // namespace korvi
