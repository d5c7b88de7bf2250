// The step from one call's channel bytes to the host stream: inflated in
// 4096-byte pieces when the channel carries a zlib stream, as they are
// otherwise. Each piece is written whole before the next, so the host stream
// keeps the order of the data.
#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "foundation/core/Stream.h"
#include "remotecontrol/compression/ZlibDecompressor.h"

namespace korvi {

class ChannelDataPath {
 public:
  // Without an inflater the bytes pass unchanged.
  explicit ChannelDataPath(std::unique_ptr<ZlibDecompressor> inflater = nullptr) : inflater_(std::move(inflater)) {}

  bool Inflating() const { return inflater_ != nullptr; }

  // Writes what `data` stands for into `out`; returns the bytes written (the
  // count the playback clock is told). Corrupt zlib data throws.
  int64_t Deliver(std::span<const uint8_t> data, Stream& out, std::stop_token stop = {});

  // Inflater output arrays kept between calls: honest chunks need a few; a
  // bomb-like one that needed many more gives them back after its call.
  static constexpr std::size_t kKeptOutputArrays = 16;
  // The bytes of output arrays now kept.
  std::size_t RetainedBytes() const;

 private:
  std::unique_ptr<ZlibDecompressor> inflater_;
  // Reused output arrays of the inflater.
  std::vector<std::vector<uint8_t>> chunks_;
};

}  // namespace korvi
