// Joins the consecutive complete data chunks ([n][n payload bytes], n 1 to 240)
// that start at one position of a received block, so a run of chunks is
// delivered once instead of chunk by chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvi {

class ChunkListReader {
 public:
  // Joins the complete chunks starting at `offset` into `joined` (payloads
  // only, or with their length bytes when keepLengthBytes). Returns the bytes
  // consumed from `source`; 0 when no complete chunk starts there, and then
  // `joined` is left as it was. A chunk cut by the end of `source` is not taken.
  static std::size_t Read(std::span<const uint8_t> source, std::size_t offset, std::vector<uint8_t>& joined,
                          bool keepLengthBytes);

  // As Read, into the caller's `destination`, taking a further chunk only while
  // the bytes consumed so far plus its payload (plus its length byte when
  // keepLengthBytes) stay within `maximum`. `written` gets the bytes put into
  // `destination` (left as it was when 0 is returned). Throws
  // InvalidArgumentError when `maximum` exceeds the size of `destination`.
  static std::size_t ReadInto(std::span<const uint8_t> source, std::size_t offset, std::span<uint8_t> destination,
                              std::size_t maximum, std::size_t& written, bool keepLengthBytes);
};

}  // namespace korvi
