// The pipe through which the host's decoded bytes reach the host receiver,
// telling an optional progress sink the read position after every read (the
// playback clock counts the recording's progress this way).
//
// A writer that fails can end the stream with its failure: the reader gets
// the bytes written before it and then, where it would have met the end, the
// failure itself.
//
// Thread use: written by the session's channel-data path, read by the host
// receiver's task; the sink is set and cleared from any thread. sinkMutex_
// guards sink_ and failure_ and is never held while the sink is called.
#pragma once

#include <exception>
#include <memory>
#include <mutex>

#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/streams/PipeRing.h"
#include "remotecontrol/compression/StreamProgress.h"

namespace korvi {

class ProgressStream : public BlockingPipeStream {
 public:
  static constexpr int32_t kDefaultCapacity = kPipeRingBytes;

  ProgressStream() : ProgressStream(kDefaultCapacity) {}
  explicit ProgressStream(int32_t capacity) : BlockingPipeStream(capacity) {}

  using BlockingPipeStream::Read;
  // The pipe's read; at the end of a stream ended by EndWith, the failure.
  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;

  // Closes the stream so that its reader meets `failure` after the bytes
  // already in it. The first failure stays.
  void EndWith(std::exception_ptr failure);

  // A second sink while one is set is refused with InvalidOperationError; the
  // first one stays.
  void SetProgressSink(std::shared_ptr<IStreamProgress> sink);
  void ClearProgressSink();

 private:
  std::mutex sinkMutex_;
  std::shared_ptr<IStreamProgress> sink_;
  std::exception_ptr failure_;
};

}  // namespace korvi
