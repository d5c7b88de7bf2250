// Arbitrary text as a console's URL, query, key-value list and page: every
// reader of the web-console view gives a result or its own error, never a
// crash; a port it reads is a real one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "WebViewControl/helpers/SafeParse.h"
#include "WebViewControl/helpers/WebRequestHelpers.h"
#include "WebViewControl/view/KorviWebViewController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)WebRequestHelpers::ParseQueryString(text);
  (void)WebRequestHelpers::ParseKeyValueList(text);
  for (const auto& tag : WebRequestHelpers::ExtractTags(text, "input")) {
    if (tag.empty() || tag.back() != '>') std::abort();
  }
  (void)SafeParse::ParseIntOrDefault(text, 9);
  (void)KorviWebViewController::UrlsMatch(text, "https://gw.example/console/");
  (void)KorviWebViewController::ContainsLoginMarkers(text);
  for (const std::string& url : {text, "https://" + text, "http://gw.example:" + text}) {
    try {
      const int32_t port = WebRequestHelpers::GetPort(url);
      if (port < 0 || port > 65535) std::abort();
      (void)WebRequestHelpers::ProtectionSpaceFor(url);
    } catch (const WebRequestError&) {
    }
  }
  return 0;
}
