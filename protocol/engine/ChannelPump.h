// Carries one active channel source's outgoing stream to the peer: what is
// waiting is read and sent at once as data chunks of one chunk's payload each,
// in one write of the stream (bytes that a source gives piece by piece are
// gathered while more is waiting, up to one record's worth), a flush when
// the transport wants one and nothing more is waiting, and a keep-alive after
// a quiet read time-out once the session is ready.
//
// Threads: one pump task per activation, on a pool thread. Construction
// starts it; Stop (any thread, also the pump's own, e.g. from its failure
// callback) asks it to end and, from another thread, waits for it. The pump owns its stream reference
// and buffer, so a stopped pump can never read the stream of a later one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "foundation/core/PooledThread.h"
#include "foundation/core/Stream.h"

namespace korvi {

class IChannelSender;
class SendHold;

class ChannelPump {
 public:
  // A data chunk's length byte counts at most this many payload bytes.
  static constexpr std::size_t kChunkPayloadBytes = 240;
  // One write of the stream carries at most one TLS record's worth of framed chunks.
  static constexpr std::size_t kRecordBytes = 16384;
  // The most the pump sends in one write: the payload whose chunks, each with
  // its length byte, fill one record exactly, so that a busy channel costs one
  // record per write, not a full one and a sliver. One read of the source may
  // take all of it: a reader takes everything there is.
  static constexpr std::size_t kGatherBytes =
      kRecordBytes - (kRecordBytes + kChunkPayloadBytes) / (kChunkPayloadBytes + 1);
  // A source quiet for this long makes the pump send a keep-alive (when ready).
  static constexpr int32_t kReadTimeoutMs = 30000;

  struct Setup {
    std::shared_ptr<Stream> source;
    std::shared_ptr<IChannelSender> sender;
    // The transport wants an explicit flush after writes; read once per pump.
    bool flushWanted = false;
    // How many bytes wait in the source right now; empty when the stream cannot
    // tell, which counts as none waiting.
    std::function<std::size_t()> waitingBytes;
    // Whether the session is established; keep-alives are sent only then.
    std::function<bool()> isReady;
    // A failure other than a read time-out or the end of the stream; called on
    // the pump thread, after which the pump ends.
    std::function<void(std::exception_ptr)> onFailure;
    int32_t readTimeoutMs = kReadTimeoutMs;
    // When set, every send takes a pass, so an in-place handshake is never
    // interleaved with the pump's bytes.
    std::shared_ptr<SendHold> hold;
    // Run first on the pump thread, before anything else.
    std::function<void()> onThreadStart;
    // Run last on the pump thread, after everything else (the pump's pool
    // thread then serves other tasks); it must not need the pump's owner.
    std::function<void()> onThreadEnd;
  };

  explicit ChannelPump(Setup setup);
  ~ChannelPump();
  ChannelPump(const ChannelPump&) = delete;
  ChannelPump& operator=(const ChannelPump&) = delete;

  // Ends the pump and, unless called on the pump thread itself, waits until it
  // has ended. Idempotent.
  void Stop();
  // True once the pump thread has finished its loop.
  bool Finished() const;

 private:
  struct State;
  static void Run(std::stop_token stop, const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  PooledThread thread_;
};

}  // namespace korvi
