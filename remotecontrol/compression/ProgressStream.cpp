/*
 * Adds position reports and a stored failure to a blocking pipe; one mutex guards the sink and the
 * failure, which Read copies so that it reports and throws outside the lock.
 */
#include "remotecontrol/compression/ProgressStream.h"

#include "foundation/core/KorviError.h"

namespace korvi {

std::size_t ProgressStream::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  const std::size_t count = BlockingPipeStream::Read(buffer, std::move(stop));
  std::shared_ptr<IStreamProgress> sink;
  std::exception_ptr failure;
  {
    std::lock_guard lock(sinkMutex_);
    sink = sink_;
    failure = failure_;
  }
  // Bytes still in the pipe are delivered before the failure, and an empty buffer's zero count
  // does not raise it.
  if (count == 0 && !buffer.empty() && failure) std::rethrow_exception(failure);
  if (sink) sink->ReportPosition(Position());
  return count;
}

void ProgressStream::EndWith(std::exception_ptr failure) {
  {
    std::lock_guard lock(sinkMutex_);
    // The first failure wins; later ones are dropped.
    if (!failure_) failure_ = std::move(failure);
  }
  // After the failure is in place, so a reader woken by the close sees it.
  MarkClosed();
}

void ProgressStream::SetProgressSink(std::shared_ptr<IStreamProgress> sink) {
  std::lock_guard lock(sinkMutex_);
  if (sink_) throw InvalidOperationError("The stream already has a progress sink.");
  sink_ = std::move(sink);
}

void ProgressStream::ClearProgressSink() {
  std::lock_guard lock(sinkMutex_);
  sink_.reset();
}

}  // namespace korvi
