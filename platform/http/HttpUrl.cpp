#include "platform/http/HttpUrl.h"

#include <curl/curl.h>

#include <memory>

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

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<HttpUrl> HttpUrl::Parse(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string input(text);
  if (input.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  HttpUrl result;
  auto absolute = Part(url.get(), CURLUPART_URL);
  auto scheme = Part(url.get(), CURLUPART_SCHEME);
  if (!absolute || !scheme) return std::nullopt;
  result.absolute = *absolute;
  for (char& c : *scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  result.scheme = *scheme;
  result.host = Part(url.get(), CURLUPART_HOST).value_or("");
  result.query = Part(url.get(), CURLUPART_QUERY).value_or("");
  if (auto port = Part(url.get(), CURLUPART_PORT)) {
    // The parser has checked the port is a number from 0 to 65535.
    result.port = static_cast<int32_t>(std::stol(*port));
  }
  return result;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace korvi
