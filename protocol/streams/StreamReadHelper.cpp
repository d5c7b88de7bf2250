/*
 * Fills a buffer of the requested size by reading again and again into the part still unfilled,
 * until nothing is left to fill.
 */
#include "protocol/streams/StreamReadHelper.h"

#include <string>

#include "foundation/core/KorviError.h"
#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"

namespace korvi {

std::vector<uint8_t> StreamReadHelper::ReadExactly(Stream& stream, int32_t count, std::stop_token stop) {
  if (count < 0) throw InvalidArgumentError("cannot read " + std::to_string(count) + " bytes");
  std::vector<uint8_t> bytes(static_cast<std::size_t>(count));
  std::size_t received = 0;
  while (received < bytes.size()) {
    // Offers only the unfilled tail, so no byte beyond the count leaves the stream: after 3 of 8
    // bytes the span is 5 long.
    const std::size_t n = stream.Read(std::span(bytes).subspan(received), stop);
    if (n == 0) {
      NetClientLog().Debug(log_module::kClient, "stream ended before an exact read was complete");
      throw EndOfDataError("the stream ended after " + std::to_string(received) + " of " + std::to_string(count) +
                           " bytes");
    }
    received += n;
  }
  return bytes;
}

}  // namespace korvi
