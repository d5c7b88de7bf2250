// Inflates zlib-format data 4096 output bytes at a time, either into a list of
// 4096-byte arrays the caller keeps between calls, or into a stream. One zlib
// stream may arrive over many calls. Used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include <zlib.h>

#include "foundation/core/Stream.h"

namespace korvi {

class ZlibDecompressor {
 public:
  static constexpr std::size_t kStepBytes = 4096;
  // One call's input never inflates to more than this; a block that would is
  // refused rather than allowed to take the memory (1000:1 is zlib's best
  // ratio, so honest channel chunks stay far below it).
  static constexpr int64_t kMaxInflatedBytesPerCall = 64 * 1024 * 1024;

  // The level is kept but means nothing to decompression.
  explicit ZlibDecompressor(int32_t level);
  ~ZlibDecompressor();
  ZlibDecompressor(const ZlibDecompressor&) = delete;
  ZlibDecompressor& operator=(const ZlibDecompressor&) = delete;

  int32_t Level() const { return level_; }

  // Inflates data into the list's arrays from the first one's start, adding
  // 4096-byte arrays as needed; returns the bytes produced, which the caller
  // reads from the first array onward. Arrays already in the list are reused.
  // Corrupt data throws KorviError naming zlib's result and message.
  int32_t Decompress(std::span<const uint8_t> data, std::vector<std::vector<uint8_t>>& outputs);

  // Inflates data and writes each produced piece to output before the next
  // step; returns the bytes produced.
  int32_t DecompressToStream(std::span<const uint8_t> data, Stream& output, std::stop_token stop = {});

 private:
  enum class StepResult { Progress, NoProgress };
  // One inflate step. At the end of a zlib stream the codec starts over, so
  // the bytes after it begin the next stream.
  StepResult Step(int flush);

  const int32_t level_;
  z_stream codec_{};
  std::array<uint8_t, kStepBytes> step_{};
};

}  // namespace korvi
