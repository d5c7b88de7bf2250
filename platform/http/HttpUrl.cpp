/*
 * Hands the text to libcurl's URL parser and copies the parts out into an HttpUrl. Parse fails
 * without a scheme or a whole URL, while a missing host or query becomes an empty string. Each
 * part is fetched through one helper that frees libcurl's buffer.
 */
#include "platform/http/HttpUrl.h"

#include <curl/curl.h>

#include <memory>

#include "foundation/text/AsciiCase.h"
#include "foundation/text/PercentEscapes.h"

namespace korvi {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> Part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

std::optional<HttpUrl> HttpUrl::Parse(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string input(text);
  // libcurl takes a C string, so a NUL would silently cut the URL short.
  if (input.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  HttpUrl result;
  auto absolute = Part(url.get(), CURLUPART_URL);
  auto scheme = Part(url.get(), CURLUPART_SCHEME);
  if (!absolute || !scheme) return std::nullopt;
  result.absolute = *absolute;
  result.scheme = ascii::ToLower(*scheme);
  result.host = Part(url.get(), CURLUPART_HOST).value_or("");
  result.query = Part(url.get(), CURLUPART_QUERY).value_or("");
  if (auto port = Part(url.get(), CURLUPART_PORT)) {
    // The parser has checked the port is a number from 0 to 65535.
    result.port = static_cast<int32_t>(std::stol(*port));
  }
  return result;
}

std::string PercentDecode(std::string_view text) { return percent::Decode(text); }

}  // namespace korvi
