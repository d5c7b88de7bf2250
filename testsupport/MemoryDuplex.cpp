/*
 * Joins two in-process streams through a pair of byte queues, and provides a transport that
 * replays a prepared connect result and records the calls made on it. Each Pipe is the outgoing
 * side of one end and the incoming side of the other, so a Write on one wakes a Read on the other.
 * An end's own mutex guards its counters, time-out and planned failures, and is never held
 * together with a pipe's mutex.
 */
#include "testsupport/MemoryDuplex.h"

#include <algorithm>
#include <chrono>

#include "foundation/core/KorviError.h"

namespace korvi {

struct MemoryStreamEnd::Pipe {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::deque<uint8_t> bytes;
  // Set by either end's Close and never cleared; bytes already queued can still be read.
  bool closed = false;
};

MemoryStreamEnd::MemoryStreamEnd(std::shared_ptr<Pipe> in, std::shared_ptr<Pipe> out)
    : in_(std::move(in)), out_(std::move(out)) {}

// Waits for the first byte only, then takes what is there: 3 queued bytes and a buffer of 8 return
// 3. With a buffer that is not empty, 0 means closed and drained.
std::size_t MemoryStreamEnd::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  if (buffer.empty()) return 0;
  const int32_t timeout = ReadTimeout();
  std::unique_lock lock(in_->mutex);
  auto ready = [&] { return !in_->bytes.empty() || in_->closed; };
  if (timeout == kInfiniteTimeout) {
    in_->changed.wait(lock, stop, ready);
  } else if (!in_->changed.wait_for(lock, stop, std::chrono::milliseconds(timeout), ready) &&
             !stop.stop_requested()) {
    throw TimeoutError("memory stream read timed out");
  }
  // Nothing ready at this point means the stop token ended the wait. Queued bytes or a closed pipe
  // win over a stop request.
  if (!ready()) throw OperationCanceledError();
  const std::size_t n = std::min(buffer.size(), in_->bytes.size());
  std::copy_n(in_->bytes.begin(), n, buffer.begin());
  in_->bytes.erase(in_->bytes.begin(), in_->bytes.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

void MemoryStreamEnd::Write(std::span<const uint8_t> data, std::stop_token) {
  {
    std::lock_guard own(mutex_);
    if (closed_) throw ObjectClosedError("memory stream is closed");
    if (write_failures_ > 0) {
      --write_failures_;
      std::rethrow_exception(write_error_);
    }
    written_ += data.size();
  }
  {
    std::lock_guard lock(out_->mutex);
    // Reached when the other end has closed but this one has not, since Close marks both pipes.
    if (out_->closed) throw IoError("memory stream: the other end has closed");
    out_->bytes.insert(out_->bytes.end(), data.begin(), data.end());
  }
  out_->changed.notify_all();
}

void MemoryStreamEnd::Flush() {
  std::lock_guard own(mutex_);
  ++flushes_;
}

// Marking both pipes ends the Reads of both ends once their queues are empty, and makes the peer's
// Writes fail.
void MemoryStreamEnd::Close() {
  {
    std::lock_guard own(mutex_);
    closed_ = true;
  }
  for (const auto& pipe : {in_, out_}) {
    {
      std::lock_guard lock(pipe->mutex);
      pipe->closed = true;
    }
    pipe->changed.notify_all();
  }
}

int32_t MemoryStreamEnd::ReadTimeout() const {
  std::lock_guard own(mutex_);
  return read_timeout_;
}

void MemoryStreamEnd::SetReadTimeout(int32_t milliseconds) {
  std::lock_guard own(mutex_);
  read_timeout_ = milliseconds;
}

// With a count of 2 the next two Writes throw the error and the third goes through. Writes that
// fail this way queue nothing and do not add to BytesWritten.
void MemoryStreamEnd::FailWrites(std::exception_ptr error, int32_t count) {
  std::lock_guard own(mutex_);
  write_error_ = std::move(error);
  write_failures_ = count;
}

int32_t MemoryStreamEnd::FlushCount() const {
  std::lock_guard own(mutex_);
  return flushes_;
}

uint64_t MemoryStreamEnd::BytesWritten() const {
  std::lock_guard own(mutex_);
  return written_;
}

// The pipes are crossed: the first end writes to toRemote, which the second reads, and toLocal
// runs the other way.
MemoryDuplex MakeMemoryDuplex() {
  auto toRemote = std::make_shared<MemoryStreamEnd::Pipe>();
  auto toLocal = std::make_shared<MemoryStreamEnd::Pipe>();
  return {std::make_shared<MemoryStreamEnd>(toLocal, toRemote), std::make_shared<MemoryStreamEnd>(toRemote, toLocal)};
}

void MemoryTransport::SetConnectBehaviour(std::vector<int32_t> progress, std::exception_ptr connectError) {
  std::lock_guard lock(mutex_);
  progress_ = std::move(progress);
  connect_error_ = std::move(connectError);
}

TransportConnectResult MemoryTransport::Connect(TransportKind, const std::string&, int32_t, const std::any&,
                                                const std::function<void(int32_t)>& progress, std::stop_token) {
  std::vector<int32_t> values;
  std::exception_ptr error;
  {
    std::lock_guard lock(mutex_);
    ++connects_;
    // Copied so that the progress callback runs without the lock and may call this transport.
    values = progress_;
    error = connect_error_;
  }
  for (int32_t value : values)
    if (progress) progress(value);
  // Thrown after the progress values, so a failing connect reports them first; it still counts in
  // ConnectCount.
  if (error) std::rethrow_exception(error);
  return {std::any{}, kind_, std::nullopt};
}

std::shared_ptr<Stream> MemoryTransport::GetStream() {
  std::lock_guard lock(mutex_);
  return stream_;
}

void MemoryTransport::Disconnect(uint8_t reason) {
  std::shared_ptr<Stream> stream;
  {
    std::lock_guard lock(mutex_);
    disconnects_.push_back(reason);
    stream = stream_;
  }
  // Close wakes blocked readers, so it runs outside the lock, which they may need for their next
  // call here.
  if (stream) stream->Close();
}

bool MemoryTransport::FlushAfterWrite() const {
  std::lock_guard lock(mutex_);
  return flush_after_write_;
}

void MemoryTransport::SetFlushAfterWrite(bool value) {
  std::lock_guard lock(mutex_);
  flush_after_write_ = value;
}

// Only records the call, repeats included; the stream carries on as before.
void MemoryTransport::SetPaused(bool paused) {
  std::lock_guard lock(mutex_);
  pauses_.push_back(paused);
}

int32_t MemoryTransport::ConnectCount() const {
  std::lock_guard lock(mutex_);
  return connects_;
}

std::vector<uint8_t> MemoryTransport::DisconnectReasons() const {
  std::lock_guard lock(mutex_);
  return disconnects_;
}

std::vector<bool> MemoryTransport::PauseHistory() const {
  std::lock_guard lock(mutex_);
  return pauses_;
}

}  // namespace korvi
