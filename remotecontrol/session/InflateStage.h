// A live session's inflate on a thread of its own, between the channel thread
// and the host receiver. Inflating the host's zlib stream is the costliest
// step of the screen path, so where the channel thread also inflated, it set
// the pace alone while the receiver waited. Here the channel thread only
// copies the deflated bytes into the stage's ring and reads on, the stage
// inflates them into the host stream, and the receiver decodes: the three
// work at once and the session keeps up with the host at the rate of inflate
// alone.
//
// Bytes keep their order: one channel thread feeds one ring, one stage thread
// reads it and writes the host stream. A failure to inflate ends the host
// stream with that failure, after the bytes inflated before it, so the
// receiver reports it as it reports any fault of the stream.
//
// Thread use: Feed from the channel thread; Finish and Stop from any thread
// but the stage's own (nothing the stage calls leads back to them).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>

#include "protocol/streams/BlockingPipeStream.h"
#include "remotecontrol/compression/ProgressStream.h"
#include "remotecontrol/compression/ZlibDecompressor.h"
#include "remotecontrol/session/ChannelDataPath.h"

namespace korvi {

class InflateStage {
 public:
  // The deflated bytes waiting for the stage: half a deflated full-screen
  // update of a 1920 x 1080 desktop's usual mix, so the channel thread reads
  // the socket on while the stage is busy, and what waits stays small beside
  // the host stream's ring behind it.
  static constexpr int32_t kInputRingBytes = 256 * 1024;
  // The stage takes at most this much of the ring at a time.
  static constexpr std::size_t kReadBytes = 128 * 1024;
  // The inflater writes into pieces of this size: a read inflates into one or
  // two of them, and zlib copies into its window once a piece, not once a
  // 4096-byte step.
  static constexpr std::size_t kOutputPieceBytes = 256 * 1024;
  // How long Finish lets the stage inflate what has arrived before it drops
  // the rest: the receiver reads on meanwhile, so this is only reached when
  // nothing reads the host stream any more.
  static constexpr int32_t kFinishMilliseconds = 2000;

  // Starts the stage's thread, which inflates what Feed gives it into `out`.
  InflateStage(std::unique_ptr<ZlibDecompressor> inflater, std::shared_ptr<ProgressStream> out);
  // Stop.
  ~InflateStage();
  InflateStage(const InflateStage&) = delete;
  InflateStage& operator=(const InflateStage&) = delete;

  // Copies the host's deflated bytes into the ring, waiting while it is full;
  // once the stage has finished, stopped or failed the bytes are dropped.
  void Feed(std::span<const uint8_t> data, std::stop_token stop = {});

  // Takes no more bytes, lets the stage inflate what it has (for at most
  // kFinishMilliseconds), then Stop.
  void Finish();
  // Ends the stage now: what it has not inflated is dropped. Idempotent.
  void Stop();

 private:
  void Run(std::stop_token stop);

  BlockingPipeStream input_{kInputRingBytes};
  const std::shared_ptr<ProgressStream> out_;
  ChannelDataPath path_;
  std::mutex doneMutex_;
  std::condition_variable doneWake_;
  bool done_ = false;  // guarded by doneMutex_
  std::mutex stopMutex_;
  // Last, so that it starts after everything it uses and ends before it goes.
  std::jthread thread_;
};

}  // namespace korvi
