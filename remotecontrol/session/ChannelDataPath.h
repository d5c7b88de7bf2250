// The step from one call's channel bytes to the host stream: inflated in
// pieces (4096 bytes unless the owner asks for larger) when the channel
// carries a zlib stream, as they are otherwise. Each piece is written whole
// before the next, so the host stream keeps the order of the data.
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
  // Without an inflater the bytes pass unchanged. `pieceBytes`: the size of
  // the inflater's output pieces (at least ZlibDecompressor::kStepBytes).
  explicit ChannelDataPath(std::unique_ptr<ZlibDecompressor> inflater = nullptr,
                           std::size_t pieceBytes = ZlibDecompressor::kStepBytes);

  bool Inflating() const { return inflater_ != nullptr; }

  // Writes what `data` stands for into `out`; returns the bytes written (the
  // count the playback clock is told). Corrupt zlib data throws.
  int64_t Deliver(std::span<const uint8_t> data, Stream& out, std::stop_token stop = {});

  // Inflater output kept between calls: honest chunks need a few 4096-byte
  // arrays; a bomb-like one that needed many more gives them back after its
  // call. A path with larger pieces keeps as many bytes, or one piece.
  static constexpr std::size_t kKeptOutputArrays = 16;
  static constexpr std::size_t kKeptOutputBytes = kKeptOutputArrays * ZlibDecompressor::kStepBytes;
  // The bytes of output arrays now kept.
  std::size_t RetainedBytes() const;

 private:
  std::unique_ptr<ZlibDecompressor> inflater_;
  const std::size_t pieceBytes_;
  // The arrays kept after a call.
  const std::size_t keptArrays_;
  // Reused output arrays of the inflater.
  std::vector<std::vector<uint8_t>> chunks_;
};

}  // namespace korvi
