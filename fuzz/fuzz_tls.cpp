// Arbitrary server bytes through the in-place TLS upgrade's client handshake,
// in blocks of 1 to 64 bytes: each block is preceded by one byte whose value
// modulo 64, plus one, is its size. Whatever the server sends, the upgrade
// may only fail with a KorviError; anything else is for the sanitizers and the
// fuzzer to report.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/KorviError.h"
#include "testsupport/ScriptedStream.h"
#include "transports/tls/TlsUpgradeSession.h"

namespace korvi {
namespace {

constexpr std::size_t kMaxBlock = 64;

void Run(const uint8_t* data, std::size_t size) {
  auto inner = std::make_shared<ScriptedStream>();
  std::size_t at = 0;
  while (at < size) {
    const std::size_t block = std::min<std::size_t>(data[at] % kMaxBlock + 1, size - at - 1);
    ++at;
    if (block == 0) break;
    inner->Push(std::vector<uint8_t>(data + at, data + at + block));
    at += block;
  }
  inner->End();
  static const auto anchors = TrustAnchors::FromCertificates({});
  TlsUpgradeSession upgrader(anchors);
  try {
    upgrader.Upgrade(inner, StreamUpgradeRequest{"host.example", {}});
  } catch (const KorviError&) {
  }
}

}  // namespace
}  // namespace korvi

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  korvi::Run(data, size);
  return 0;
}
