// An in-memory pipe with the Stream interface: writers put bytes into a fixed
// ring, readers take them out, and each side blocks while the ring is empty or
// full. It links a producer and a consumer on different threads (a channel's
// outgoing bytes and the connection's channel pump, received screen data and
// its reader).
//
// Closing (MarkClosed or Close) wakes every waiter: a reader gets the bytes
// still in the ring and then the end of the stream, a writer waiting for space
// drops what it has not yet copied, a flush returns. Code that need not wait
// does not notice the close: reads still return bytes, writes that find space
// still put theirs in. ResetClosed opens the pipe again.
//
// Thread use: any thread, any number of readers and writers (their pieces may
// interleave). One lock guards the ring, its counters and the read time-out;
// it is held while copying, never while waiting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

#include "foundation/logging/OwnerLogger.h"
#include "foundation/core/Stream.h"
#include "protocol/streams/BandwidthLimiter.h"

namespace korvi {

class BlockingPipeStream : public Stream {
 public:
  // A ring of `capacity` bytes (more than 0, or InvalidArgumentError), open,
  // without a rate limit, with no read time-out.
  explicit BlockingPipeStream(int32_t capacity);

  BlockingPipeStream(const BlockingPipeStream&) = delete;
  BlockingPipeStream& operator=(const BlockingPipeStream&) = delete;

  // Returns what is in the ring, up to buffer.size(), without waiting to fill
  // it. While the ring is empty it waits for a write or the close (then 0) for
  // at most the read time-out (then TimeoutError, nothing taken) or until
  // `stop` (then OperationCanceledError). An empty buffer returns 0 at once.
  // Overridable: a subclass may report what was read.
  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  // The same for buffer[offset, offset + count); a range outside buffer is
  // refused with InvalidArgumentError before anything is read.
  std::size_t Read(std::span<uint8_t> buffer, int32_t offset, int32_t count, std::stop_token stop = {});

  // Waits for the rate limit, then copies all of data into the ring, waiting
  // for space as needed. A close during a wait ends the write quietly and the
  // bytes not yet copied are dropped; `stop` throws OperationCanceledError.
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, int32_t offset, int32_t count, std::stop_token stop = {});

  // Waits until the reader has taken every byte or the pipe is closed. It
  // pushes nothing anywhere.
  void Flush() override;
  // The same wait, for at most `milliseconds` (kInfiniteTimeout for no bound)
  // or until `stop`; returns quietly either way.
  void Flush(int32_t milliseconds, std::stop_token stop = {});

  // Same as MarkClosed: waiters wake, the bytes in the ring stay readable.
  void Close() override;
  void MarkClosed();
  void ResetClosed();
  bool IsClosed() const;

  // Bytes per second for writers, counted in 240-byte units with a 300 ms
  // burst; BandwidthLimiter::kUnlimited removes the limit.
  void SetRateLimit(int32_t bytesPerSecond);

  int32_t ReadTimeout() const override;
  // Milliseconds, or kInfiniteTimeout; any other negative value is refused
  // with InvalidArgumentError.
  void SetReadTimeout(int32_t milliseconds) override;

  int32_t Capacity() const { return capacity_; }
  // The bytes now waiting in the ring.
  int64_t Length() const;
  // All bytes ever read: the stream's position.
  int64_t Position() const;

 private:
  // The closed state as the rate limiter's stop signal.
  class ClosedSignal : public StopSignal {
   public:
    explicit ClosedSignal(BlockingPipeStream& pipe) : pipe_(pipe) {}
    bool WaitFor(std::chrono::milliseconds timeout, std::stop_token stop) override;

   private:
    BlockingPipeStream& pipe_;
  };

  // Both with mutex_ held.
  std::size_t ReadFromRing(std::span<uint8_t> buffer);
  std::size_t WriteToRing(std::span<const uint8_t> data);
  // Before a side sleeps it spins a little, with the lock released, watching
  // the published fill level: between two busy threads the other side is
  // usually about to act, and a short spin is far cheaper than a sleep and a
  // wake-up. True when `ready` came true during the spin.
  template <class Ready>
  static bool SpinBriefly(Ready ready, const std::stop_token& stop);

  const int32_t capacity_;
  const OwnerLogger log_;
  BandwidthLimiter limiter_;
  ClosedSignal closedSignal_{*this};

  mutable std::mutex mutex_;
  // Readers wait here for bytes or the close; woken when an empty ring gets bytes.
  std::condition_variable_any readerWake_;
  // Writers (and rate waits) wait here for space or the close; woken when a
  // full ring loses bytes.
  std::condition_variable_any writerWake_;
  // Flushes wait here for an empty ring or the close; woken when the ring empties.
  std::condition_variable_any flushWake_;

  // The fill level and the closed flag as last published under mutex_, read
  // without it by a spinning side; the decision is always made again under
  // the lock.
  std::atomic<int32_t> publishedAvailable_{0};
  std::atomic<bool> publishedClosed_{false};

  // Guarded by mutex_.
  std::vector<uint8_t> ring_;
  int32_t available_ = 0;
  // How many callers sleep on each condition: a change wakes only a side
  // that actually waits.
  int32_t readersWaiting_ = 0;
  int32_t writersWaiting_ = 0;
  int32_t flushersWaiting_ = 0;
  int32_t readPosition_ = 0;
  int32_t writePosition_ = 0;
  int64_t totalRead_ = 0;
  int32_t readTimeout_ = kInfiniteTimeout;
  bool closed_ = false;
};

}  // namespace korvi
