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
// A hand-over costs little and never burns a core: the ring's two counters
// are atomics, so a writer and a reader never wait for each other's lock; a
// side that finds the ring empty (or full) sleeps at once, and the other side
// wakes it only when it actually sleeps. A reader takes everything there is,
// up to its buffer; a writer wakes a sleeping reader once its bytes are all in
// the ring (or the ring is full), and a reader wakes a writer sleeping for
// room only once half the ring is free, so that the two sides do not trade
// every few bytes with a wake-up.
//
// Thread use: any thread, any number of readers and writers (their pieces may
// interleave). writeMutex_ lets one writer at a time copy a piece in and
// readMutex_ one reader at a time copy a piece out; neither is held while
// waiting. waitMutex_ is taken only to sleep and to wake a sleeper. The
// sleepers' condition variables are the plain kind, which a notice wakes with
// one call into the system (the kind that also waits for a stop token takes
// a lock of its own around every notice, which the woken side then waits
// for); a stop request wakes them through a stop callback.
#pragma once

#include <algorithm>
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
  // for space as needed, and wakes a reader that sleeps for bytes (unless a
  // Burst is open). A close during a wait ends the write quietly and the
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

  // Several writes that follow each other at once, as one: while a Burst
  // lives, a write wakes a sleeping reader only when it finds the ring full;
  // the Burst's end wakes it once for all of them. A writer that has a few
  // pieces ready together costs the reader one wake-up instead of one each.
  class Burst {
   public:
    explicit Burst(BlockingPipeStream& pipe) : pipe_(pipe) { pipe_.bursts_.fetch_add(1, std::memory_order_seq_cst); }
    ~Burst() {
      pipe_.bursts_.fetch_sub(1, std::memory_order_seq_cst);
      pipe_.WakeSleepingReader();
    }
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;

   private:
    BlockingPipeStream& pipe_;
  };

  int32_t Capacity() const { return capacity_; }
  // The bytes now waiting in the ring.
  int64_t Length() const;
  // All bytes ever read: the stream's position.
  int64_t Position() const;

 private:
  static constexpr std::size_t kCacheLine = 64;

  // The closed state as the rate limiter's stop signal.
  class ClosedSignal : public StopSignal {
   public:
    explicit ClosedSignal(BlockingPipeStream& pipe) : pipe_(pipe) {}
    bool WaitFor(std::chrono::milliseconds timeout, std::stop_token stop) override;

   private:
    BlockingPipeStream& pipe_;
  };

  // With readMutex_ held: copies what is there into buffer (possibly nothing)
  // and wakes a writer or a flush that sleeps for it.
  std::size_t TakeFromRing(std::span<uint8_t> buffer);
  // With writeMutex_ held: copies as much of data as there is room for
  // (possibly nothing); the caller wakes the reader.
  std::size_t PutIntoRing(std::span<const uint8_t> data);
  // After bytes were put in: wakes a reader that sleeps for them.
  void WakeSleepingReader();
  // Wakes the sleepers on `wake` (passing through waitMutex_, so that none is
  // between its last look and its sleep).
  void WakeAll(std::condition_variable& wake);
  // Sleeps on `wake` until `ready` (or the time-out, or `stop`), counted in
  // `sleepers` so that the other side knows to wake it. True when ready.
  template <class Ready>
  bool Sleep(std::condition_variable& wake, std::atomic<int32_t>& sleepers, Ready ready, int32_t milliseconds,
             const std::stop_token& stop);

  bool HasBytes() const;
  bool HasRoom() const;
  // The free bytes of the ring at the look (more when a writer adds meanwhile
  // than there are, which a writer sees again under its lock).
  uint64_t Room() const;
  // The room a reader's take must leave before it wakes a writer sleeping for room.
  uint64_t WriterWakeRoom() const { return std::max<uint64_t>(1, static_cast<uint64_t>(capacity_) / 2); }
  bool Closed() const { return closed_.load(std::memory_order_seq_cst); }

  const int32_t capacity_;
  const OwnerLogger log_;
  BandwidthLimiter limiter_;
  ClosedSignal closedSignal_{*this};
  // Set once a rate limit has been configured; until then a write skips the
  // limiter altogether.
  std::atomic<bool> rateLimited_{false};
  std::atomic<int32_t> readTimeout_{kInfiniteTimeout};
  std::atomic<bool> closed_{false};

  // The ring. Bytes [head_, tail_) (counted from the pipe's start, taken
  // modulo the capacity for the ring index) are waiting. Only a writer with
  // writeMutex_ writes tail_ and the ring bytes behind it; only a reader with
  // readMutex_ writes head_. A side publishes its counter with release after
  // its copy (sequentially consistent, for the sleepers' hand-shake), the
  // other side loads it with acquire before its copy. head_ is
  // also the stream's position. Each counter lives on a cache line of its
  // own, so that the writer's and the reader's stores do not disturb each
  // other.
  std::vector<uint8_t> ring_;
  alignas(kCacheLine) std::atomic<uint64_t> tail_{0};
  alignas(kCacheLine) std::atomic<uint64_t> head_{0};

  alignas(kCacheLine) std::mutex writeMutex_;
  // The head as the writer last loaded it (guarded by writeMutex_): the room
  // is at least what it shows, so the writer loads the reader's counter only
  // when that is not enough.
  uint64_t writerHead_ = 0;

  alignas(kCacheLine) std::mutex readMutex_;

  // The sleeping side: a sleeper counts itself, then looks once more under
  // waitMutex_ before it sleeps; a side that has changed the ring looks at
  // the count after its change (all four sequentially consistent, so at least
  // one of the two sees the other) and takes waitMutex_ to wake only when
  // someone sleeps.
  alignas(kCacheLine) mutable std::mutex waitMutex_;
  // Readers sleep here for bytes or the close.
  std::condition_variable readerWake_;
  // Writers sleep here for room or the close.
  std::condition_variable writerWake_;
  // Flushes sleep here for an empty ring or the close.
  std::condition_variable flushWake_;
  // Rate waits sleep here for the close.
  std::condition_variable closedWake_;
  alignas(kCacheLine) std::atomic<int32_t> readersSleeping_{0};
  std::atomic<int32_t> writersSleeping_{0};
  std::atomic<int32_t> flushersSleeping_{0};
  // Open Bursts: a write's end does not wake the reader while there are any.
  std::atomic<int32_t> bursts_{0};
};

}  // namespace korvi
