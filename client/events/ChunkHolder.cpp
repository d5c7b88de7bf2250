/*
 * Both constructors end in the same bounded copy. Data is zeroed by its initializer before the
 * copy runs, so the bytes behind a short source stay zero.
 */
#include "client/events/ChunkHolder.h"

#include <algorithm>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

// The size is checked before anything is written. A source of exactly the area's size fits, and an
// empty one copies nothing.
void CopyInto(std::array<uint8_t, ChunkHolder::kDataBytes>& data, std::span<const uint8_t> source) {
  if (source.size() > data.size()) {
    throw InvalidArgumentError("chunk of " + std::to_string(source.size()) + " bytes, at most " +
                               std::to_string(data.size()) + " fit");
  }
  std::copy(source.begin(), source.end(), data.begin());
}

// Runs in the initializer list, so an empty source throws before its first byte would be read.
uint8_t FirstByte(std::span<const uint8_t> source) {
  if (source.empty()) throw InvalidArgumentError("chunk of 0 bytes has no flag byte");
  return source[0];
}

}  // namespace

ChunkHolder::ChunkHolder(uint8_t kind, uint8_t flag, std::span<const uint8_t> source) : Kind(kind), Flag(flag) {
  CopyInto(Data, source);
}

ChunkHolder::ChunkHolder(uint32_t header, std::span<const uint8_t> source)
    : Kind(static_cast<uint8_t>(header >> 24)), Flag(FirstByte(source)) {
  CopyInto(Data, source);
}

}  // namespace korvi
