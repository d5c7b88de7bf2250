/*
 * Wraps a stream so that all reads of one record share a single deadline, which StartRecord sets
 * and Read checks before each inner read.
 */
#include "client/signin/RecordWaitStream.h"

#include <string>

#include "foundation/core/KorviError.h"

namespace korvi::signin {

RecordWaitStream::RecordWaitStream(std::shared_ptr<Stream> inner, std::chrono::milliseconds wait)
    : inner_(std::move(inner)), wait_(wait) {
  if (!inner_) throw InvalidArgumentError("the record wait needs a stream");
  StartRecord();
}

void RecordWaitStream::StartRecord() {
  record_end_.store((std::chrono::steady_clock::now() + wait_).time_since_epoch().count());
}

std::size_t RecordWaitStream::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  const std::chrono::steady_clock::time_point end{std::chrono::steady_clock::duration(record_end_.load())};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  // The cast drops fractions, so less than 1 ms left counts as expired and the inner stream is
  // never given a timeout of 0.
  if (left.count() <= 0)
    throw TimeoutError("no whole sign-in record arrived within " + std::to_string(wait_.count()) + " ms");
  // With a 30000 ms wait and 29000 ms used, this read gets 1000 ms.
  inner_->SetReadTimeout(static_cast<int32_t>(std::min<long long>(left.count(), INT32_MAX)));
  return inner_->Read(buffer, stop);
}

void RecordWaitStream::Write(std::span<const uint8_t>, std::stop_token) {
  throw InvalidOperationError("the sign-in's incoming bytes are read only");
}

}  // namespace korvi::signin
