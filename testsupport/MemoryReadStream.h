// A readable stream over fixed bytes that hands them out in blocks of the
// sizes a test chooses (cycling through the list), then the end of the
// stream. For feeding readers the way a network delivers.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/Stream.h"

namespace korvi {

class MemoryReadStream : public Stream {
 public:
  // Block sizes of 0 count as 1; an empty list means one read takes all it can.
  explicit MemoryReadStream(std::vector<uint8_t> bytes, std::vector<std::size_t> blockSizes = {});

  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  void Close() override {}

  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return bytes_.size() - position_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::size_t> blockSizes_;
  std::size_t nextBlock_ = 0;
  std::size_t position_ = 0;
};

}  // namespace korvi
