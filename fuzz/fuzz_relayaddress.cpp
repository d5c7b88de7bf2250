// Arbitrary bytes as relay settings, relay addresses and a relay script's
// answer: each is read without a crash or an overread, every port read is a
// port, and a password, whatever bytes it holds, never survives the cleaning
// that comes before an address is logged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/relaysettings/RelayScriptRunner.h"
#include "platform/relaysettings/RelaySettings.h"
#include "platform/relaysettings/RelayUrl.h"

namespace korvi {
namespace {

void CheckPort(int32_t port) {
  if (port < 0 || port > 65535) std::abort();
}

}  // namespace
}  // namespace korvi

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string cleaned = WithoutUserInfo(text);
  if (cleaned.size() > text.size()) std::abort();
  if (const auto url = ParseRelayUrl(text); url && url->port != -1) CheckPort(url->port);
  if (const auto entry = ParseRelaySetting(text, relay_type::kHttp)) CheckPort(entry->port);
  for (const RelayEntry& entry : ParseRelayScriptAnswer(text)) {
    if (entry.type != relay_type::kDirect) CheckPort(entry.port);
  }

  std::string password;
  for (const char c : text)
    if (c != '@') password.push_back(c);
  if (WithoutUserInfo("http://user:" + password + "@relay:1/") != "http://relay:1/") std::abort();
  return 0;
}
