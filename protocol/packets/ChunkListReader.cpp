/*
 * Joins length-prefixed data chunks in two passes: Scan measures the run and counts its chunks,
 * then CopyChunks moves the bytes out, so the output is sized or checked against its limit before
 * anything is written. Both public methods use these passes and differ in the admit test and in
 * who provides the output memory. No state is kept between calls.
 */
#include "protocol/packets/ChunkListReader.h"

#include <cstring>

#include "foundation/core/KorviError.h"
#include "protocol/wire/FrameLayer.h"

namespace korvi {
namespace {

bool IsChunkLength(uint8_t b) { return b >= 1 && b <= kMaxChunkPayload; }

// Walks the chunks at `offset` while each lies wholly inside `source` and
// `admit` accepts it; returns the bytes they span and their number.
template <class Admit>
std::size_t Scan(std::span<const uint8_t> source, std::size_t offset, std::size_t& count, Admit admit) {
  std::size_t consumed = 0;
  count = 0;
  while (offset + consumed < source.size()) {
    const uint8_t ch = source[offset + consumed];
    // The bounds test comes before `admit`. With 8 bytes and chunks of 3 and 5, the first spans 4
    // bytes; the second would end at 4 + 5 + 1 = 10, so the scan stops with consumed 4 and count
    // 1.
    if (!IsChunkLength(ch) || offset + consumed + ch + 1 > source.size() || !admit(consumed, ch)) break;
    consumed += std::size_t{ch} + 1;
    ++count;
  }
  return consumed;
}

// Copies the `count` chunks spanning source[offset, offset + consumed) to `out`.
void CopyChunks(std::span<const uint8_t> source, std::size_t offset, std::size_t consumed, uint8_t* out,
                bool keepLengthBytes) {
  if (keepLengthBytes) {
    std::memcpy(out, source.data() + offset, consumed);
    return;
  }
  for (std::size_t p = 0; p < consumed;) {
    const uint8_t ch = source[offset + p];
    std::memcpy(out, source.data() + offset + p + 1, ch);
    out += ch;
    p += std::size_t{ch} + 1;
  }
}

}  // namespace

std::size_t ChunkListReader::Read(std::span<const uint8_t> source, std::size_t offset, std::vector<uint8_t>& joined,
                                  bool keepLengthBytes) {
  std::size_t count = 0;
  const std::size_t consumed = Scan(source, offset, count, [](std::size_t, uint8_t) { return true; });
  if (count == 0) return 0;
  // Each chunk carries one length byte, so payloads of 3 and 2 span 7 bytes and join into 7 - 2 =
  // 5.
  joined.resize(keepLengthBytes ? consumed : consumed - count);
  CopyChunks(source, offset, consumed, joined.data(), keepLengthBytes);
  return consumed;
}

std::size_t ChunkListReader::ReadInto(std::span<const uint8_t> source, std::size_t offset,
                                      std::span<uint8_t> destination, std::size_t maximum, std::size_t& written,
                                      bool keepLengthBytes) {
  if (maximum > destination.size())
    throw InvalidArgumentError("chunk destination holds fewer bytes than the maximum asked for");
  std::size_t count = 0;
  const std::size_t consumed = Scan(source, offset, count, [&](std::size_t taken, uint8_t ch) {
    // `taken` includes earlier length bytes even when they are not copied. With maximum 10,
    // payloads of 4 and no length bytes kept, 0 + 4 and 5 + 4 pass, 10 + 4 stops the scan, and
    // `written` becomes 8.
    return taken + ch + (keepLengthBytes ? 1 : 0) <= maximum;
  });
  if (count == 0) return 0;
  CopyChunks(source, offset, consumed, destination.data(), keepLengthBytes);
  written = keepLengthBytes ? consumed : consumed - count;
  return consumed;
}

}  // namespace korvi
