/*
 * Hands out a fixed byte vector piece by piece, moving one position and one cyclic block index
 * with each Read, and refuses writes.
 */
#include "testsupport/MemoryReadStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/core/KorviError.h"

namespace korvi {

MemoryReadStream::MemoryReadStream(std::vector<uint8_t> bytes, std::vector<std::size_t> blockSizes)
    : bytes_(std::move(bytes)), blockSizes_(std::move(blockSizes)) {}

std::size_t MemoryReadStream::Read(std::span<uint8_t> buffer, std::stop_token) {
  std::size_t take = std::min(buffer.size(), Remaining());
  if (!blockSizes_.empty()) {
    // With 5 bytes and block sizes {3, 0}, reads into a large buffer return 3, 1, 1 and then 0.
    take = std::min(take, std::max<std::size_t>(1, blockSizes_[nextBlock_]));
    nextBlock_ = (nextBlock_ + 1) % blockSizes_.size();
  }
  if (take > 0) std::memcpy(buffer.data(), bytes_.data() + position_, take);
  position_ += take;
  return take;
}

void MemoryReadStream::Write(std::span<const uint8_t>, std::stop_token) {
  throw NotImplementedError("a memory read stream takes no writes");
}

}  // namespace korvi
