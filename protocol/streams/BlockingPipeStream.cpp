#include "protocol/streams/BlockingPipeStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "foundation/core/KorviError.h"
#include "protocol/wire/BufferRange.h"
#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"

namespace korvi {
namespace {

// A rate limit counts the pipe's bytes in pieces of this size, the size of one
// data chunk of a channel.
constexpr int32_t kRateUnitBytes = 240;
// A rate-limited pipe may send this many milliseconds' worth of bytes at once.
constexpr int32_t kRateBurstMilliseconds = 300;

constexpr LogModule kPipeLines = log_module::kClient;

int32_t CheckedCapacity(int32_t capacity) {
  if (capacity <= 0)
    throw InvalidArgumentError("a pipe needs a capacity of at least one byte, not " + std::to_string(capacity));
  return capacity;
}

int32_t ClampToInt32(std::size_t count) {
  return static_cast<int32_t>(std::min<std::size_t>(count, std::numeric_limits<int32_t>::max()));
}

}  // namespace

template <class Ready>
bool BlockingPipeStream::Sleep(std::condition_variable& wake, std::atomic<int32_t>& sleepers, Ready ready,
                               int32_t milliseconds, const std::stop_token& stop) {
  // A stop request wakes the sleeper as a notice does. Registered before the
  // lock (a stop already requested runs the callback at once, here) and so
  // ended after it is let go (ending waits for a callback under way).
  std::stop_callback onStop(stop, [this, &wake] { WakeAll(wake); });
  std::unique_lock lock(waitMutex_);
  // Sequentially consistent, as the other side's store of its counter and its
  // look at this count are: either it sees this sleeper, or the look in
  // `ready` (sequentially consistent too) sees its store.
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  // The answer is the last look's: another writer or reader may change the
  // ring right after it, so a second look could deny what this one saw.
  bool woke = false;
  const auto done = [&] {
    woke = ready();
    return woke || stop.stop_requested();
  };
  if (milliseconds == kInfiniteTimeout) {
    wake.wait(lock, done);
  } else {
    wake.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
  }
  sleepers.fetch_sub(1, std::memory_order_seq_cst);
  return woke;
}

void BlockingPipeStream::WakeAll(std::condition_variable& wake) {
  // Passing through the lock is enough: a sleeper that looked before this
  // side's change is then asleep and gets the notice; one that looks later
  // sees the change. Notifying outside the lock spares the woken thread a
  // second wait, for the lock this side would still hold.
  { std::lock_guard lock(waitMutex_); }
  wake.notify_all();
}

BlockingPipeStream::BlockingPipeStream(int32_t capacity)
    : capacity_(CheckedCapacity(capacity)), log_(NetClientLog(), this), ring_(static_cast<std::size_t>(capacity)) {
  log_.Debug(kPipeLines, "pipe created with a ring of {0} bytes", capacity_);
}

// Both looks may be out of date by the time they return, but never wrong in
// the direction that would let a side sleep while it need not: bytes (or room)
// that were there at the look are always seen.
bool BlockingPipeStream::HasBytes() const {
  // The head first: it never passes the tail, so a later tail is never behind it.
  const uint64_t head = head_.load(std::memory_order_seq_cst);
  return tail_.load(std::memory_order_seq_cst) != head;
}

bool BlockingPipeStream::HasRoom() const { return Room() > 0; }

uint64_t BlockingPipeStream::Room() const {
  // The tail first: a later head can only make the ring look emptier (or, when
  // a reader passed the tail looked at, already emptied), never fuller.
  const uint64_t tail = tail_.load(std::memory_order_seq_cst);
  const uint64_t head = head_.load(std::memory_order_seq_cst);
  const auto capacity = static_cast<uint64_t>(capacity_);
  return head > tail ? capacity : capacity - (tail - head);
}

std::size_t BlockingPipeStream::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  if (buffer.empty()) return 0;
  const int32_t timeout = ReadTimeout();
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> start;
  const auto readable = [this] { return HasBytes() || Closed(); };

  std::unique_lock lock(readMutex_);
  for (;;) {
    if (const std::size_t n = TakeFromRing(buffer); n > 0) return n;
    if (Closed()) {
      // Bytes written before the close are read before the end is reported.
      if (const std::size_t n = TakeFromRing(buffer); n > 0) return n;
      lock.unlock();
      log_.Debug(kPipeLines, "read reached the end of the closed pipe");
      return 0;
    }
    lock.unlock();
    int32_t left = timeout;
    if (timeout > 0) {
      // The time-out counts from the first look that found nothing.
      if (!start) start = Clock::now();
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *start).count();
      left = static_cast<int32_t>(std::max<int64_t>(0, timeout - spent));
    }
    const bool ready = left != 0 && Sleep(readerWake_, readersSleeping_, readable, left, stop);
    if (!ready) {
      if (stop.stop_requested()) throw OperationCanceledError();
      log_.Debug(kPipeLines, "read found no data within {0} ms", timeout);
      throw TimeoutError("no data arrived in the pipe within " + std::to_string(timeout) + " ms");
    }
    lock.lock();
  }
}

std::size_t BlockingPipeStream::Read(std::span<uint8_t> buffer, int32_t offset, int32_t count,
                                     std::stop_token stop) {
  return Read(CheckedRange(buffer, offset, count), std::move(stop));
}

void BlockingPipeStream::Write(std::span<const uint8_t> data, std::stop_token stop) {
  if (data.empty()) return;
  if (rateLimited_.load(std::memory_order_acquire) && !limiter_.Wait(ClampToInt32(data.size()), closedSignal_, stop)) {
    if (stop.stop_requested()) throw OperationCanceledError();
    log_.Debug(kPipeLines, "pipe closed during the rate wait, {0} bytes not written", data.size());
    return;
  }

  std::unique_lock lock(writeMutex_);
  std::size_t written = 0;
  for (;;) {
    written += PutIntoRing(data.subspan(written));
    if (written == data.size()) break;
    // The ring is full: the reader must have what is there before this side sleeps.
    WakeSleepingReader();
    lock.unlock();
    // Half the ring (or all that is left) is worth a wake-up, a few bytes are not.
    const uint64_t wanted = std::min<uint64_t>(data.size() - written, WriterWakeRoom());
    const auto writable = [this, wanted] { return Room() >= wanted || Closed(); };
    if (!Sleep(writerWake_, writersSleeping_, writable, kInfiniteTimeout, stop)) throw OperationCanceledError();
    lock.lock();
    // Another writer may have taken the room meanwhile; only the close ends the write.
    if (Closed() && !HasRoom()) {
      lock.unlock();
      log_.Debug(kPipeLines, "pipe closed while a write waited for space, {0} bytes dropped", data.size() - written);
      return;
    }
  }
  lock.unlock();
  if (bursts_.load(std::memory_order_seq_cst) == 0) WakeSleepingReader();
}

void BlockingPipeStream::Write(std::span<const uint8_t> data, int32_t offset, int32_t count,
                               std::stop_token stop) {
  Write(CheckedRange(data, offset, count), std::move(stop));
}

void BlockingPipeStream::Flush() { Flush(kInfiniteTimeout); }

void BlockingPipeStream::Flush(int32_t milliseconds, std::stop_token stop) {
  const auto drained = [this] { return !HasBytes() || Closed(); };
  const bool done = drained() || Sleep(flushWake_, flushersSleeping_, drained, milliseconds, stop);
  const int64_t left = Length();

  if (!done && stop.stop_requested())
    log_.Debug(kPipeLines, "flush canceled with {0} bytes unread", left);
  else if (!done)
    log_.Debug(kPipeLines, "flush gave up after {0} ms with {1} bytes unread", milliseconds, left);
  else if (left > 0)
    log_.Debug(kPipeLines, "flush ended by the close with {0} bytes unread", left);
}

void BlockingPipeStream::Close() { MarkClosed(); }

void BlockingPipeStream::MarkClosed() {
  closed_.store(true, std::memory_order_seq_cst);
  std::lock_guard lock(waitMutex_);
  readerWake_.notify_all();
  writerWake_.notify_all();
  flushWake_.notify_all();
  closedWake_.notify_all();
}

void BlockingPipeStream::ResetClosed() { closed_.store(false, std::memory_order_seq_cst); }

bool BlockingPipeStream::IsClosed() const { return Closed(); }

void BlockingPipeStream::SetRateLimit(int32_t bytesPerSecond) {
  limiter_.Configure(bytesPerSecond, kRateUnitBytes, kRateBurstMilliseconds);
  rateLimited_.store(bytesPerSecond != BandwidthLimiter::kUnlimited, std::memory_order_release);
}

int32_t BlockingPipeStream::ReadTimeout() const { return readTimeout_.load(std::memory_order_relaxed); }

void BlockingPipeStream::SetReadTimeout(int32_t milliseconds) {
  if (milliseconds < kInfiniteTimeout)
    throw InvalidArgumentError("a read time-out of " + std::to_string(milliseconds) + " ms");
  readTimeout_.store(milliseconds, std::memory_order_relaxed);
}

int64_t BlockingPipeStream::Length() const {
  // The head first, so the difference is never negative; a write between the
  // two loads may make it look larger than the ring, which it never is.
  const uint64_t head = head_.load(std::memory_order_acquire);
  const uint64_t waiting = tail_.load(std::memory_order_acquire) - head;
  return static_cast<int64_t>(std::min<uint64_t>(waiting, static_cast<uint64_t>(capacity_)));
}

int64_t BlockingPipeStream::Position() const { return static_cast<int64_t>(head_.load(std::memory_order_acquire)); }

std::size_t BlockingPipeStream::TakeFromRing(std::span<uint8_t> buffer) {
  const uint64_t head = head_.load(std::memory_order_relaxed);
  const uint64_t waiting = tail_.load(std::memory_order_acquire) - head;
  const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), waiting));
  if (n == 0) return 0;
  const std::size_t capacity = static_cast<std::size_t>(capacity_);
  const std::size_t at = static_cast<std::size_t>(head % capacity);
  const std::size_t first = std::min(n, capacity - at);
  std::memcpy(buffer.data(), ring_.data() + at, first);
  std::memcpy(buffer.data() + first, ring_.data(), n - first);
  // Sequentially consistent, like the looks at the sleepers' counts below, so
  // that a side that counts itself as sleeping is either seen here or sees this.
  head_.store(head + n, std::memory_order_seq_cst);
  // Only a side that sleeps needs the lock and a wake-up.
  if (writersSleeping_.load(std::memory_order_seq_cst) > 0 && Room() >= WriterWakeRoom()) WakeAll(writerWake_);
  if (flushersSleeping_.load(std::memory_order_seq_cst) > 0 && !HasBytes()) WakeAll(flushWake_);
  return n;
}

std::size_t BlockingPipeStream::PutIntoRing(std::span<const uint8_t> data) {
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  const auto capacity64 = static_cast<uint64_t>(capacity_);
  if (capacity64 - (tail - writerHead_) < std::min<uint64_t>(data.size(), capacity64))
    writerHead_ = head_.load(std::memory_order_acquire);
  const uint64_t room = capacity64 - (tail - writerHead_);
  const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(data.size(), room));
  if (n == 0) return 0;
  const std::size_t capacity = static_cast<std::size_t>(capacity_);
  const std::size_t at = static_cast<std::size_t>(tail % capacity);
  const std::size_t first = std::min(n, capacity - at);
  std::memcpy(ring_.data() + at, data.data(), first);
  std::memcpy(ring_.data(), data.data() + first, n - first);
  // Sequentially consistent, like WakeSleepingReader's look at the count.
  tail_.store(tail + n, std::memory_order_seq_cst);
  return n;
}

void BlockingPipeStream::WakeSleepingReader() {
  if (readersSleeping_.load(std::memory_order_seq_cst) > 0) WakeAll(readerWake_);
}

bool BlockingPipeStream::ClosedSignal::WaitFor(std::chrono::milliseconds timeout, std::stop_token stop) {
  std::stop_callback onStop(stop, [this] { pipe_.WakeAll(pipe_.closedWake_); });
  std::unique_lock lock(pipe_.waitMutex_);
  pipe_.closedWake_.wait_for(lock, timeout, [&] { return pipe_.Closed() || stop.stop_requested(); });
  return pipe_.Closed() || stop.stop_requested();
}

}  // namespace korvi
