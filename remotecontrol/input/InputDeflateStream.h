// The zlib-format compressing stream between the input controller and the
// channel's outgoing pipe. Writes are deflated as they come; Flush ends the
// current block with a full flush, so everything written so far leaves as a
// complete block that the host can inflate at once, without waiting for more.
//
// Thread use: any thread. One lock guards the codec and is held while the
// compressed bytes go into the inner stream, so pieces of two writers never
// interleave inside the compressed stream.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "foundation/core/CloseOnce.h"
#include "foundation/core/Stream.h"

namespace korvi {

class InputDeflateStream final : public Stream {
 public:
  // Compressed output goes in pieces of at most this many bytes.
  static constexpr std::size_t kOutputStep = 4096;

  // `inner` receives the compressed bytes; it must not be null
  // (InvalidArgumentError). `level` is a zlib compression level.
  explicit InputDeflateStream(std::shared_ptr<Stream> inner, int level = Z_DEFAULT_COMPRESSION);
  ~InputDeflateStream() override;

  InputDeflateStream(const InputDeflateStream&) = delete;
  InputDeflateStream& operator=(const InputDeflateStream&) = delete;

  // A compressing stream has nothing to read: NotImplementedError.
  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  // Deflates the bytes; whatever the codec hands out goes on to the inner
  // stream. After Close the bytes are dropped: the channel is gone.
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  // Ends the block with a full flush and writes it on. The inner stream is
  // not flushed: the outgoing pipe hands bytes to its reader as they arrive,
  // and its flush would hold the caller until the pump has taken them.
  void Flush() override;
  // Releases the codec; the inner stream stays open (its owner closes it).
  void Close() override;

 private:
  // With mutex_ held.
  void Deflate(std::span<const uint8_t> data, int flush, std::stop_token stop);

  const std::shared_ptr<Stream> inner_;
  std::mutex mutex_;
  z_stream codec_{};  // guarded by mutex_
  bool open_ = false;  // guarded by mutex_
};

}  // namespace korvi
