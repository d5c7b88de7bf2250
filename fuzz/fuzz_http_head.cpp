// Arbitrary server bytes into the HTTP head reader: it may only fail with a
// KorviError, keeps within its line limits, and never takes a byte beyond the
// head's empty line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/core/KorviError.h"
#include "testsupport/ScriptedStream.h"
#include "transports/websocket/HttpMessageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  ScriptedStream stream;
  stream.Push(std::vector<uint8_t>(data, data + size));
  stream.End();
  try {
    const HttpResponseHead head = HttpMessageReader::ReadResponse(stream);
    // One read per byte: what is still waiting is exactly what followed the head.
    if (stream.ReadCalls() + stream.Waiting() != size) std::abort();
    if (head.Headers().Count() > HttpHeadLimits::kMaxLines * HttpHeadLimits::kMaxLineBytes) std::abort();
  } catch (const KorviError&) {
  }
  return 0;
}
