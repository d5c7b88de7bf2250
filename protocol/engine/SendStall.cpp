/*
 * Passes the first stuck-send error from Report to Take and closes the stream given to Watch, with
 * the mutex covering just the field changes.
 */
#include "protocol/engine/SendStall.h"

#include <utility>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"

namespace korvi {

void SendStall::Watch(std::shared_ptr<Stream> stream) {
  std::lock_guard lock(mutex_);
  stream_ = std::move(stream);
}

void SendStall::Report(std::exception_ptr error) {
  std::shared_ptr<Stream> stream;
  {
    std::lock_guard lock(mutex_);
    // Take does not reset this flag, so a later report is dropped even after the first error was
    // collected.
    if (reported_) return;
    reported_ = true;
    error_ = std::move(error);
    stream = stream_;
  }
  NetClientLog().Error(log_module::kConnection, "A send is stuck: closing the connection's stream");
  // With no stream watched there is nothing to close, but the error is already kept for Take.
  if (!stream) return;
  try {
    stream->Close();
  } catch (const std::exception& e) {
    NetClientLog().LogException(log_module::kConnection, e);
  }
}

std::exception_ptr SendStall::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(error_, nullptr);
}

}  // namespace korvi
