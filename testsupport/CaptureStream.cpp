/*
 * Keeps written bytes in memory, counts calls and throws planted errors on request. Each stream
 * guards its own state with its mutex, while the journal has a file-wide one. Write and Flush
 * record their journal entry only after they have succeeded and released the stream's mutex.
 */
#include "testsupport/CaptureStream.h"

#include <thread>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {
// Journals of several streams are written from several threads.
std::mutex journal_mutex;
}  // namespace

std::size_t CaptureStream::Read(std::span<uint8_t>, std::stop_token) { return 0; }

void CaptureStream::Write(std::span<const uint8_t> data, std::stop_token) {
  bool trickle = false;
  {
    std::lock_guard lock(mutex_);
    // A planted failure comes before any counting or storing, so a failed write leaves no bytes,
    // no call count and no journal entry.
    if (write_failures_ > 0) {
      --write_failures_;
      std::rethrow_exception(write_error_);
    }
    ++write_calls_;
    trickle = trickle_;
    if (!trickle) written_.insert(written_.end(), data.begin(), data.end());
  }
  if (trickle) {
    // The lock is taken per byte, so concurrent writes of 1 2 and 3 4 may be stored as 1 3 2 4.
    for (uint8_t b : data) {
      {
        std::lock_guard lock(mutex_);
        written_.push_back(b);
      }
      std::this_thread::yield();
    }
  }
  Note(name_ + " write " + std::to_string(data.size()));
}

void CaptureStream::Flush() {
  {
    std::lock_guard lock(mutex_);
    if (flush_failures_ > 0) {
      --flush_failures_;
      std::rethrow_exception(flush_error_);
    }
    ++flushes_;
  }
  Note(name_ + " flush");
}

void CaptureStream::Close() {}

// A new call replaces the error and the remaining count rather than adding to them; a count of 0
// cancels planted failures.
void CaptureStream::FailWrites(std::exception_ptr error, int32_t count) {
  std::lock_guard lock(mutex_);
  write_error_ = std::move(error);
  write_failures_ = count;
}

void CaptureStream::FailFlushes(std::exception_ptr error, int32_t count) {
  std::lock_guard lock(mutex_);
  flush_error_ = std::move(error);
  flush_failures_ = count;
}

void CaptureStream::SetTrickle(bool trickle) {
  std::lock_guard lock(mutex_);
  trickle_ = trickle;
}

std::vector<uint8_t> CaptureStream::Written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

std::size_t CaptureStream::WriteCalls() const {
  std::lock_guard lock(mutex_);
  return write_calls_;
}

int32_t CaptureStream::FlushCount() const {
  std::lock_guard lock(mutex_);
  return flushes_;
}

// Only the bytes go; the write and flush counts and the journal carry on.
void CaptureStream::ClearWritten() {
  std::lock_guard lock(mutex_);
  written_.clear();
}

void CaptureStream::Note(const std::string& entry) {
  if (!journal_) return;
  std::lock_guard lock(journal_mutex);
  journal_->push_back(entry);
}

}  // namespace korvi
