// Deflates blocks of bytes into a stream in the zlib format, 4096 output bytes
// at a time. Each Compress call writes one complete zlib stream (header, data,
// trailer). Used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <zlib.h>

#include "foundation/core/Stream.h"

namespace korvi {

class ZlibCompressor {
 public:
  static constexpr std::size_t kStepBytes = 4096;

  // level: zlib's 0-9, or Z_DEFAULT_COMPRESSION; anything else fails.
  explicit ZlibCompressor(int32_t level);
  ~ZlibCompressor();
  ZlibCompressor(const ZlibCompressor&) = delete;
  ZlibCompressor& operator=(const ZlibCompressor&) = delete;

  // Writes the compressed form of data to output; the finishing pass writes
  // the trailer even for no data. Codec failures throw KorviError with
  // zlib's message; output's failures pass on.
  void Compress(std::span<const uint8_t> data, Stream& output);

 private:
  z_stream codec_{};
  std::array<uint8_t, kStepBytes> step_{};
};

}  // namespace korvi
