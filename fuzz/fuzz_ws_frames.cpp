// Arbitrary server bytes into an open WebSocket stream, read in counts of 1
// to 64 bytes (the first byte of each step picks the count). A read may only
// fail with a KorviError and never returns more than it was asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/core/KorviError.h"
#include "testsupport/ScriptedStream.h"
#include "transports/websocket/WebSocketStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  if (size == 0) return 0;
  const std::size_t count = data[0] % 64 + 1;
  auto inner = std::make_shared<ScriptedStream>();
  inner->Push(std::vector<uint8_t>(data + 1, data + size));
  inner->End();
  WebSocketStream ws("fuzz.test", 443, 1, true, false, false, inner);
  ws.SetHandshakeDone(true);
  std::vector<uint8_t> buffer(count);
  try {
    // Each read takes at least one byte off the inner stream, or ends it.
    for (std::size_t i = 0; i <= size; ++i) {
      const std::size_t got = ws.Read(buffer);
      if (got > count) std::abort();
      if (got == 0) break;
    }
  } catch (const KorviError&) {
  }
  return 0;
}
