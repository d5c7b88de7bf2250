#include "remotecontrol/session/ChannelDataPath.h"

#include <algorithm>
#include <optional>

#include "protocol/streams/BlockingPipeStream.h"

namespace korvi {

ChannelDataPath::ChannelDataPath(std::unique_ptr<ZlibDecompressor> inflater, std::size_t pieceBytes)
    : inflater_(std::move(inflater)),
      pieceBytes_(std::max(pieceBytes, ZlibDecompressor::kStepBytes)),
      keptArrays_(std::max<std::size_t>(1, kKeptOutputBytes / pieceBytes_)) {}

int64_t ChannelDataPath::Deliver(std::span<const uint8_t> data, Stream& out, std::stop_token stop) {
  if (!inflater_) {
    if (!data.empty()) out.Write(data, stop);
    return static_cast<int64_t>(data.size());
  }
  // However the call ends, a bomb-like chunk's arrays are not kept for the
  // rest of the session.
  struct Trim {
    std::vector<std::vector<uint8_t>>& chunks;
    std::size_t kept;
    ~Trim() {
      if (chunks.size() <= kept) return;
      chunks.resize(kept);
      chunks.shrink_to_fit();
    }
  } trim{chunks_, keptArrays_};
  // The inflater fills the arrays it is given to their size and adds
  // 4096-byte ones when they are not enough; those it added grow to a piece
  // before the next call.
  if (chunks_.empty()) chunks_.emplace_back(pieceBytes_);
  for (auto& chunk : chunks_) chunk.resize(pieceBytes_);
  const int32_t total = inflater_->Decompress(data, chunks_);
  // The pieces are all there at once: a reader of the host stream that sleeps
  // is woken once for them, not once a piece.
  std::optional<BlockingPipeStream::Burst> burst;
  if (auto* pipe = dynamic_cast<BlockingPipeStream*>(&out)) burst.emplace(*pipe);
  int64_t remaining = total;
  for (std::size_t i = 0; remaining > 0 && i < chunks_.size(); ++i) {
    const auto n = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(chunks_[i].size()), remaining));
    out.Write(std::span<const uint8_t>(chunks_[i].data(), n), stop);
    remaining -= static_cast<int64_t>(n);
  }
  return total;
}

std::size_t ChannelDataPath::RetainedBytes() const {
  std::size_t bytes = 0;
  for (const auto& chunk : chunks_) bytes += chunk.capacity();
  return bytes;
}

}  // namespace korvi
