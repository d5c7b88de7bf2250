// The writer over the attached input stream: one message in, one block out,
// flushed at once, so each message leaves in its own full-flush block.
//
// Thread use: any thread. The lock serialises whole blocks, so two senders
// never split each other's messages or flushes. It is held while the stream
// takes the bytes (the outgoing pipe may make a writer wait for space): a
// second sender would have to wait for that space all the same.
#pragma once

#include <memory>
#include <mutex>
#include <span>

#include "foundation/core/Stream.h"

namespace korvi {

class InputStreamWriter {
 public:
  // `stream` must not be null (InvalidArgumentError).
  explicit InputStreamWriter(std::shared_ptr<Stream> stream);

  // Writes the bytes as one block and flushes the stream.
  void WriteBlock(std::span<const uint8_t> block);

  const std::shared_ptr<Stream>& Target() const { return stream_; }

 private:
  const std::shared_ptr<Stream> stream_;
  std::mutex mutex_;
};

}  // namespace korvi
