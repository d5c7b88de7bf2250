// Arbitrary bytes through the packet receiver in blocks of 1 to 32 bytes, with
// a recording listener. Input layout: one flags byte (bit 0: install a test
// cipher, so the peer's encryption notices switch decryption), then blocks,
// each preceded by one byte whose value modulo 32, plus one, is its size. A
// malformed frame may only be refused with a KorviError; the receiver must be
// ready for the next block afterwards. Anything else is for the sanitizers and
// the fuzzer to report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/KorviError.h"
#include "protocol/packets/PacketReceiver.h"
#include "testsupport/RecordingPacketListener.h"
#include "testsupport/TestCipher.h"

namespace korvi {
namespace {

// Block sizes the input can ask for: small, so that frames are cut everywhere.
constexpr std::size_t kMaxBlock = 32;

void Run(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  RecordingPacketListener listener;
  PacketReceiver receiver(listener);
  if (data[0] & 1) receiver.SetCipher(std::make_shared<TestCipher>());
  std::vector<uint8_t> block;
  for (std::size_t p = 1; p < size;) {
    const std::size_t want = 1 + data[p++] % kMaxBlock;
    const std::size_t take = std::min(want, size - p);
    if (take == 0) break;
    block.assign(data + p, data + p + take);
    p += take;
    try {
      receiver.Process(block);
    } catch (const KorviError&) {
    }
  }
}

}  // namespace
}  // namespace korvi

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvi::Run(data, size);
  return 0;
}
