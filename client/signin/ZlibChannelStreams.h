// The sign-in channel's zlib (RFC 1950) streams: every record the negotiator
// writes leaves through a full flush, so the peer can inflate it whole at once;
// the peer's bytes are inflated under a bound on how far they may grow.
//
// Not synchronized: each object serves one direction, one caller at a time
// (the negotiator writes under its lock; the read task reads).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

#include "foundation/core/Stream.h"

typedef struct z_stream_s z_stream;

namespace korvi::signin {

class DeflatingWriter {
 public:
  explicit DeflatingWriter(std::shared_ptr<Stream> target);
  ~DeflatingWriter();
  DeflatingWriter(const DeflatingWriter&) = delete;
  DeflatingWriter& operator=(const DeflatingWriter&) = delete;

  // Compresses the bytes with a full flush and writes the result to the target.
  void WriteRecord(std::span<const uint8_t> bytes);

 private:
  std::shared_ptr<Stream> target_;
  std::unique_ptr<z_stream> zs_;
};

class InflatingStream final : public Stream {
 public:
  // Fails reads with ResultCodeException 0xC004C01A once more than
  // `maxInflatedBytes` have come out, or when the bytes are no zlib stream.
  InflatingStream(std::shared_ptr<Stream> source, uint64_t maxInflatedBytes);
  ~InflatingStream() override;

  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  void Close() override { source_->Close(); }
  uint64_t TotalInflated() const { return total_; }

 private:
  std::shared_ptr<Stream> source_;
  std::unique_ptr<z_stream> zs_;
  std::vector<uint8_t> input_;
  uint64_t max_;
  uint64_t total_ = 0;
  bool ended_ = false;
};

}  // namespace korvi::signin
