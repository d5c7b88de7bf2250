// A session peer's channel bytes: the first byte picks the channel encoding
// (plain or zlib), the rest arrives in small chunks of the peer's choosing
// and is read back through the client's receive stream until its end.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "client/sessions/RemoteClient.h"
#include "testsupport/ClientSessionTestKit.h"
#include "foundation/core/KorviError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  if (size < 1) return 0;
  static testing::RemoteClientProviders providers;
  auto client = std::make_shared<RemoteClient>(false, nullptr, false, true);
  const auto encoding = (data[0] & 1) ? ChannelEncoding::Zlib : ChannelEncoding::Plain;
  client->OnChannelOpened(ChannelOpenMessage{0, encoding, 9});
  client->OnSessionReady({});
  client->ServiceReady({});
  std::span<const uint8_t> rest(data + 1, size - 1);
  // The pipe holds 4096 bytes and nobody reads while this feeds it.
  if (rest.size() > static_cast<std::size_t>(RemoteClient::kPipeCapacity))
    rest = rest.first(RemoteClient::kPipeCapacity);
  std::size_t step = 1;
  while (!rest.empty()) {
    const std::size_t n = std::min(rest.size(), step);
    client->Receive(rest.first(n));
    rest = rest.subspan(n);
    step = step % 7 + 1;
  }
  const auto stream = client->ReceiveStream();
  client->CloseReceiving();
  if (!stream) return 0;
  std::vector<uint8_t> buffer(512);
  try {
    std::size_t total = 0;
    while (const std::size_t n = stream->Read(buffer)) {
      total += n;
      if (total > (64u << 20)) break;
    }
  } catch (const KorviError&) {
    // Damaged zlib data is refused.
  }
  return 0;
}
