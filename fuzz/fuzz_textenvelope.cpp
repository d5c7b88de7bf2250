// Arbitrary bytes as a peer's text envelopes, back to back: read them until
// the bytes run out or one is refused, then write each one read and read it
// back. A refusal may only be a wrong magic value (0xC004C01A), a total length
// below the header, or an end of data; anything else (a crash, an overread,
// another exception, a round trip that changes the envelope) is for the
// sanitizers and the fuzzer to report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "foundation/clienterrors/ClientException.h"
#include "client/records/TextEnvelope.h"
#include "foundation/core/KorviError.h"
#include "foundation/errors/ResultCodes.h"

namespace korvi {
namespace {

void RoundTrip(const TextEnvelope& read) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(read.EnvelopeLength()));
  ByteWriter out(bytes);
  try {
    read.WriteEnvelope(out);
  } catch (const InvalidArgumentError&) {
    // Only a text too long for the 16-bit total may be refused.
    if (read.Text().size() + 1 <= TextEnvelope::kMaxTextBytes) std::abort();
    return;
  }
  ByteReader in(bytes);
  const TextEnvelope again(in);
  // Writing appends the terminator to the text that was read.
  if (again.Text().size() != read.Text().size() + 1 || again.Text().compare(0, read.Text().size(), read.Text()) != 0 ||
      again.Number1() != read.Number1() || again.Number2() != read.Number2() || again.Number3() != read.Number3() ||
      again.Number4() != read.Number4() || in.Remaining() != 0) {
    std::abort();
  }
}

}  // namespace
}  // namespace korvi

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace korvi;
  ByteReader in(std::span<const uint8_t>(data, size));
  while (in.Remaining() > 0) {
    try {
      const TextEnvelope envelope(in);
      RoundTrip(envelope);
    } catch (const ResultCodeTextException& e) {
      if (e.Code() != result_code::kBadStructure) std::abort();
      break;
    } catch (const EndOfDataError&) {
      break;
    } catch (const InvalidArgumentError&) {
      break;
    }
  }
  return 0;
}
