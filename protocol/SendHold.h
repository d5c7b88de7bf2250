// Keeps the sends of other tasks (the channel pump's chunks, flushes and
// keep-alives) off the connection's stream while an in-place TLS handshake
// owns it: a sender takes a pass for each send, the upgrade holds them all.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace korvi {

class SendHold {
 public:
  // Taken around one send; waits while a handshake holds the stream.
  [[nodiscard]] std::shared_lock<std::shared_mutex> Pass() { return std::shared_lock(mutex_); }
  // Taken by the upgrade for the whole handshake; waits for sends in flight.
  [[nodiscard]] std::unique_lock<std::shared_mutex> HoldAll() { return std::unique_lock(mutex_); }

 private:
  std::shared_mutex mutex_;
};

}  // namespace korvi
