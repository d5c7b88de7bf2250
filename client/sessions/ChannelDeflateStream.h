// What the caller of a remote client writes to: a zlib (RFC 1950) compressor
// over the outgoing pipe. Writes are deflated as they come; Flush ends the
// block with the flush mode chosen at construction, so everything written so
// far reaches the pipe as complete zlib output the peer can inflate at once.
//
// Thread use: any thread. One lock guards the codec and is held while the
// compressed bytes go into the pipe, so two writers never interleave inside
// the compressed stream.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "foundation/core/Stream.h"

typedef struct z_stream_s z_stream;

namespace korvi {

class ChannelDeflateStream final : public Stream {
 public:
  // `flushMode` is zlib's Z_SYNC_FLUSH (2) or Z_FULL_FLUSH (3).
  ChannelDeflateStream(std::shared_ptr<Stream> target, int flushMode);
  ~ChannelDeflateStream() override;
  ChannelDeflateStream(const ChannelDeflateStream&) = delete;
  ChannelDeflateStream& operator=(const ChannelDeflateStream&) = delete;

  int FlushMode() const { return flush_mode_; }

  // Nothing to read from a compressor: NotImplementedError.
  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  // After Close the bytes are dropped quietly: the channel is gone.
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  void Flush() override;
  // Releases the codec; the target stays open (its owner closes it).
  void Close() override;

 private:
  void Deflate(std::span<const uint8_t> data, int flush, std::stop_token stop);  // with mutex_ held

  const std::shared_ptr<Stream> target_;
  const int flush_mode_;
  std::mutex mutex_;
  std::unique_ptr<z_stream> codec_;  // guarded by mutex_; null once closed
};

}  // namespace korvi
