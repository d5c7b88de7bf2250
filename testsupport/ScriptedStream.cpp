/*
 * Plays back a script of queued steps to whoever reads, and keeps what is written. The push
 * methods append to one queue, and Read blocks until the front step, an end or a close lets it go
 * on. Queued steps outrank both flags, so bytes pushed before End or Close are still delivered.
 * One mutex guards all the state.
 */
#include "testsupport/ScriptedStream.h"

#include <algorithm>

#include "foundation/core/KorviError.h"

namespace korvi {

// Every change notifies with the lock held: a reader woken by it may end the
// test and free this stream as soon as the lock is free.

void ScriptedStream::Push(std::vector<uint8_t> bytes) {
  // An empty step would make Read return 0, which a reader takes for the end of the stream.
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(bytes));
  changed_.notify_all();
}

void ScriptedStream::PushTimeout() {
  std::lock_guard lock(mutex_);
  steps_.push_back(TimeoutStep{});
  changed_.notify_all();
}

void ScriptedStream::PushFailure(std::exception_ptr failure) {
  // The pointer must not be null, since Read hands it to std::rethrow_exception.
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(failure));
  changed_.notify_all();
}

void ScriptedStream::End() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::size_t ScriptedStream::Waiting() const {
  std::lock_guard lock(mutex_);
  std::size_t total = 0;
  for (const Step& step : steps_)
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&step)) total += bytes->size();
  return total;
}

std::size_t ScriptedStream::ReadCalls() const {
  std::lock_guard lock(mutex_);
  return read_calls_;
}

std::vector<uint8_t> ScriptedStream::Written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

bool ScriptedStream::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t ScriptedStream::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ++read_calls_;
  if (buffer.empty()) return 0;
  // The condition is checked before the stop token counts, so a step already queued is delivered
  // even when stop was requested.
  changed_.wait(lock, stop, [&] { return !steps_.empty() || ended_ || closed_; });
  if (steps_.empty()) {
    if (ended_ || closed_) return 0;
    throw OperationCanceledError();
  }
  Step& step = steps_.front();
  if (std::holds_alternative<TimeoutStep>(step)) {
    steps_.pop_front();
    throw TimeoutError("scripted read time-out");
  }
  if (auto* failure = std::get_if<std::exception_ptr>(&step)) {
    // Copied out first, because pop_front destroys the step that failure points into.
    std::exception_ptr error = *failure;
    steps_.pop_front();
    std::rethrow_exception(error);
  }
  auto& bytes = std::get<std::vector<uint8_t>>(step);
  // One read takes from one step only: after a push of 10 bytes, a 4-byte buffer gets 4, 4 and 2,
  // even if more steps are queued.
  const std::size_t n = std::min(buffer.size(), bytes.size());
  std::copy_n(bytes.begin(), n, buffer.begin());
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  if (bytes.empty()) steps_.pop_front();
  return n;
}

void ScriptedStream::Write(std::span<const uint8_t> data, std::stop_token) {
  std::lock_guard lock(mutex_);
  if (closed_) throw ObjectClosedError("scripted stream is closed");
  written_.insert(written_.end(), data.begin(), data.end());
}

void ScriptedStream::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

int32_t ScriptedStream::ReadTimeout() const {
  std::lock_guard lock(mutex_);
  return read_timeout_;
}

void ScriptedStream::SetReadTimeout(int32_t milliseconds) {
  std::lock_guard lock(mutex_);
  // Only stored: Read waits without a limit whatever the value, and throws TimeoutError just for a
  // queued time-out.
  read_timeout_ = milliseconds;
}

}  // namespace korvi
