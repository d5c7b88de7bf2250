#include "protocol/streams/BlockingPipeStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "foundation/core/KorviError.h"
#include "protocol/wire/BufferRange.h"
#include "client/errors/ClientException.h"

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

// A spinning side looks this many times before it sleeps; between two busy
// threads a hand-over takes far less than the spin's few tens of microseconds.
constexpr int32_t kSpinRounds = 4000;
// Every this many rounds the spinner also yields, so that on a busy machine
// the other side gets a processor.
constexpr int32_t kYieldEvery = 256;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

int32_t ClampToInt32(std::size_t count) {
  return static_cast<int32_t>(std::min<std::size_t>(count, std::numeric_limits<int32_t>::max()));
}

}  // namespace

template <class Ready>
bool BlockingPipeStream::SpinBriefly(Ready ready, const std::stop_token& stop) {
  for (int32_t round = 1; round <= kSpinRounds; ++round) {
    if (ready()) return true;
    if (stop.stop_requested()) return false;
    if (round % kYieldEvery == 0) {
      std::this_thread::yield();
    } else {
      CpuRelax();
    }
  }
  return ready();
}

BlockingPipeStream::BlockingPipeStream(int32_t capacity)
    : capacity_(CheckedCapacity(capacity)), log_(NetClientLog(), this), ring_(static_cast<std::size_t>(capacity)) {
  log_.Debug(kPipeLines, "pipe created with a ring of {0} bytes", capacity_);
}

std::size_t BlockingPipeStream::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  if (buffer.empty()) return 0;
  const int32_t timeout = ReadTimeout();

  std::unique_lock lock(mutex_);
  const auto readable = [this] { return available_ > 0 || closed_; };
  if (!readable() && timeout != 0) {
    lock.unlock();
    SpinBriefly([this] { return publishedAvailable_.load(std::memory_order_acquire) > 0 ||
                                publishedClosed_.load(std::memory_order_acquire); },
                stop);
    lock.lock();
  }
  if (!readable()) {
    ++readersWaiting_;
    const bool woke = timeout == kInfiniteTimeout
                          ? readerWake_.wait(lock, stop, readable)
                          : readerWake_.wait_for(lock, stop, std::chrono::milliseconds(timeout), readable);
    --readersWaiting_;
    if (!woke) {
      lock.unlock();
      if (stop.stop_requested()) throw OperationCanceledError();
      log_.Debug(kPipeLines, "read found no data within {0} ms", timeout);
      throw TimeoutError("no data arrived in the pipe within " + std::to_string(timeout) + " ms");
    }
  }
  // Bytes written before the close are read before the end is reported.
  if (available_ > 0) return ReadFromRing(buffer);
  lock.unlock();
  log_.Debug(kPipeLines, "read reached the end of the closed pipe");
  return 0;
}

std::size_t BlockingPipeStream::Read(std::span<uint8_t> buffer, int32_t offset, int32_t count,
                                     std::stop_token stop) {
  return Read(CheckedRange(buffer, offset, count), std::move(stop));
}

void BlockingPipeStream::Write(std::span<const uint8_t> data, std::stop_token stop) {
  if (data.empty()) return;
  if (!limiter_.Wait(ClampToInt32(data.size()), closedSignal_, stop)) {
    if (stop.stop_requested()) throw OperationCanceledError();
    log_.Debug(kPipeLines, "pipe closed during the rate wait, {0} bytes not written", data.size());
    return;
  }

  std::unique_lock lock(mutex_);
  std::size_t written = 0;
  while (written < data.size()) {
    const std::size_t n = WriteToRing(data.subspan(written));
    written += n;
    if (n > 0) continue;
    const auto writable = [this] { return available_ < capacity_ || closed_; };
    lock.unlock();
    SpinBriefly([this] { return publishedAvailable_.load(std::memory_order_acquire) < capacity_ ||
                                publishedClosed_.load(std::memory_order_acquire); },
                stop);
    lock.lock();
    if (!writable()) {
      ++writersWaiting_;
      const bool woke = writerWake_.wait(lock, stop, writable);
      --writersWaiting_;
      if (!woke) throw OperationCanceledError();
    }
    if (available_ == capacity_) {
      lock.unlock();
      log_.Debug(kPipeLines, "pipe closed while a write waited for space, {0} bytes dropped", data.size() - written);
      return;
    }
  }
}

void BlockingPipeStream::Write(std::span<const uint8_t> data, int32_t offset, int32_t count,
                               std::stop_token stop) {
  Write(CheckedRange(data, offset, count), std::move(stop));
}

void BlockingPipeStream::Flush() { Flush(kInfiniteTimeout); }

void BlockingPipeStream::Flush(int32_t milliseconds, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  const auto drained = [this] { return available_ == 0 || closed_; };
  ++flushersWaiting_;
  if (milliseconds == kInfiniteTimeout)
    flushWake_.wait(lock, stop, drained);
  else
    flushWake_.wait_for(lock, stop, std::chrono::milliseconds(milliseconds), drained);
  --flushersWaiting_;
  const bool done = drained();
  const int32_t left = available_;
  lock.unlock();

  if (!done && stop.stop_requested())
    log_.Debug(kPipeLines, "flush canceled with {0} bytes unread", left);
  else if (!done)
    log_.Debug(kPipeLines, "flush gave up after {0} ms with {1} bytes unread", milliseconds, left);
  else if (left > 0)
    log_.Debug(kPipeLines, "flush ended by the close with {0} bytes unread", left);
}

void BlockingPipeStream::Close() { MarkClosed(); }

void BlockingPipeStream::MarkClosed() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  publishedClosed_.store(true, std::memory_order_release);
  readerWake_.notify_all();
  writerWake_.notify_all();
  flushWake_.notify_all();
}

void BlockingPipeStream::ResetClosed() {
  std::lock_guard lock(mutex_);
  closed_ = false;
  publishedClosed_.store(false, std::memory_order_release);
}

bool BlockingPipeStream::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void BlockingPipeStream::SetRateLimit(int32_t bytesPerSecond) {
  limiter_.Configure(bytesPerSecond, kRateUnitBytes, kRateBurstMilliseconds);
}

int32_t BlockingPipeStream::ReadTimeout() const {
  std::lock_guard lock(mutex_);
  return readTimeout_;
}

void BlockingPipeStream::SetReadTimeout(int32_t milliseconds) {
  if (milliseconds < kInfiniteTimeout)
    throw InvalidArgumentError("a read time-out of " + std::to_string(milliseconds) + " ms");
  std::lock_guard lock(mutex_);
  readTimeout_ = milliseconds;
}

int64_t BlockingPipeStream::Length() const {
  std::lock_guard lock(mutex_);
  return available_;
}

int64_t BlockingPipeStream::Position() const {
  std::lock_guard lock(mutex_);
  return totalRead_;
}

std::size_t BlockingPipeStream::ReadFromRing(std::span<uint8_t> buffer) {
  const int32_t n = static_cast<int32_t>(std::min<std::size_t>(buffer.size(), available_));
  const int32_t first = std::min(n, capacity_ - readPosition_);
  std::memcpy(buffer.data(), ring_.data() + readPosition_, first);
  const int32_t rest = n - first;
  std::memcpy(buffer.data() + first, ring_.data(), rest);
  readPosition_ = rest > 0 ? rest : (readPosition_ + first) % capacity_;

  // Writers wait only on a full ring and flushes only for an empty one, so
  // only those two changes need to wake anyone.
  const bool wasFull = available_ == capacity_;
  available_ -= n;
  totalRead_ += n;
  publishedAvailable_.store(available_, std::memory_order_release);
  if (wasFull && writersWaiting_ > 0) writerWake_.notify_all();
  if (available_ == 0 && flushersWaiting_ > 0) flushWake_.notify_all();
  return static_cast<std::size_t>(n);
}

std::size_t BlockingPipeStream::WriteToRing(std::span<const uint8_t> data) {
  // One contiguous piece that stops at the ring's end; the caller loops.
  const int32_t n = static_cast<int32_t>(
      std::min<std::size_t>(data.size(), std::min(capacity_ - writePosition_, capacity_ - available_)));
  if (n == 0) return 0;
  std::memcpy(ring_.data() + writePosition_, data.data(), n);
  const bool wasEmpty = available_ == 0;
  available_ += n;
  writePosition_ = (writePosition_ + n) % capacity_;
  publishedAvailable_.store(available_, std::memory_order_release);
  // Readers wait only on an empty ring.
  if (wasEmpty && readersWaiting_ > 0) readerWake_.notify_all();
  return static_cast<std::size_t>(n);
}

bool BlockingPipeStream::ClosedSignal::WaitFor(std::chrono::milliseconds timeout, std::stop_token stop) {
  std::unique_lock lock(pipe_.mutex_);
  const bool closed = pipe_.writerWake_.wait_for(lock, stop, timeout, [this] { return pipe_.closed_; });
  return closed || stop.stop_requested();
}

}  // namespace korvi
