// Reading a fixed number of bytes from a stream that may hand them out in
// pieces, with an early end of the stream as a failure.
#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "foundation/core/Stream.h"

namespace korvi {

struct StreamReadHelper {
  // Exactly `count` bytes in stream order, read with as many reads as the
  // stream needs; `stop` goes to every read unchanged. A count of 0 reads
  // nothing. An end of the stream first throws EndOfDataError (an IoError);
  // a negative count throws InvalidArgumentError; the stream's own failures
  // pass on unchanged.
  static std::vector<uint8_t> ReadExactly(Stream& stream, int32_t count, std::stop_token stop = {});
};

}  // namespace korvi
