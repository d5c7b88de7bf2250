/*
 * Performs one blocking HTTP GET through libcurl and collects the answer under a size limit. Get
 * points a Transfer on its stack at its own result and hands it to three callbacks, which run
 * inside curl_easy_perform on the calling thread, so they need no lock. OnBody and OnHeader fill
 * the result, and OnProgress turns a stop request into an abort. Get then derives the failure text
 * from libcurl's code and the Transfer's flag.
 */
#include "platform/relaysettings/RelayScriptFetcher.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace korvi {
namespace {

struct Transfer {
  std::size_t maxBytes = 0;
  bool tooLarge = false;
  std::stop_token stop;
  HttpGetResult* result = nullptr;
};

size_t OnBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const std::size_t bytes = size * count;
  std::string& body = transfer->result->body;
  // The body never grows past maxBytes, so this subtraction cannot wrap. With maxBytes 10 and 8
  // bytes held, a piece of 3 exceeds the 2 left and is refused whole.
  if (bytes > transfer->maxBytes - body.size()) {
    transfer->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  body.append(data, bytes);
  return bytes;
}

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  std::string_view line(data, size * count);
  // Each answer (an interim one included) starts with its status line.
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // Overwriting keeps the last status line: after "100 Continue" and then "200 OK", the 200 line
    // stays.
    transfer->result->statusLine = std::string(line);
  }
  return size * count;
}

int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(context)->stop.stop_requested() ? 1 : 0;
}

void InitializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpGetResult CurlRelayScriptFetcher::Get(const std::string& url, std::size_t maxBytes, std::stop_token stop) {
  InitializeCurlOnce();
  HttpGetResult result;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    result.failed = true;
    result.errorText = "cannot start an HTTP transfer";
    return result;
  }
  Transfer transfer{maxBytes, false, std::move(stop), &result};
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(kTransferTimeLimit.count()));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeLimit.count()));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  // Progress callbacks are off by default; without this OnProgress would not run and a stop
  // request would go unnoticed.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  result.statusCode = static_cast<int32_t>(status);
  // A status such as 404 still gives CURLE_OK, so callers must check statusCode as well as failed.
  if (code != CURLE_OK) {
    result.failed = true;
    // Tested first, because OnBody's refusal arrives here as a mere write error.
    if (transfer.tooLarge) {
      result.errorText = "the answer is larger than " + std::to_string(maxBytes) + " bytes";
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
      result.errorText = "the transfer was stopped";
    } else {
      result.errorText = error[0] ? error : curl_easy_strerror(code);
    }
    // A partial body is dropped, but a status already received stays in the result.
    result.body.clear();
  }
  return result;
}

}  // namespace korvi
