// Keeps the sends of other tasks (the channel pump's chunks, flushes and
// keep-alives, and the participants' own messages) off the connection's stream
// while an in-place TLS upgrade owns it: from the start of the handshake until
// the writer has moved to the encrypted stream. A sender takes a pass for each
// send; the upgrade holds them all. The thread that holds is not held itself
// (it sends the upgrade's own answer), and a thread that already has a pass
// takes further ones without waiting (the pump's pass around a sender call
// that takes its own). Any thread may release the hold (the connection's close
// does).
//
// Every wait is bounded: by Close, after which nothing waits or holds any
// more, and by a time limit, past which the waiter gives up with
// TimeoutError after telling the stuck handler, so a handshake or a write
// that never ends fails the connection instead of blocking its senders.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "protocol/packets/SendWaitLimit.h"

namespace korvi {

class SendHold {
 public:
  class Pass {
   public:
    Pass(SendHold* owner, std::thread::id holder) : owner_(owner), holder_(holder) {}
    Pass(Pass&& other) noexcept : owner_(other.owner_), holder_(other.holder_) { other.owner_ = nullptr; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (owner_) owner_->EndPass(holder_);
    }

   private:
    SendHold* owner_;
    std::thread::id holder_;
  };

  explicit SendHold(std::chrono::milliseconds limit = kSendWaitLimit) : limit_(limit) {}

  // Set before any send.
  void SetLimit(std::chrono::milliseconds limit);

  // Set before any send; called outside the lock by a waiter that gave up.
  void OnStuck(SendStuckHandler handler);

  // Taken around one send; waits while the hold is on, unless the calling
  // thread holds it or already has a pass. Throws OperationCanceledError when
  // `stop` is requested while waiting, TimeoutError past the limit.
  [[nodiscard]] Pass TakePass(std::stop_token stop = {});
  // Turns the hold on for every thread but the calling one and waits until the
  // sends in flight are done; past the limit it turns the hold off again and
  // throws TimeoutError. After Close it holds nothing.
  void Hold();
  // Turns the hold off; idempotent.
  void Release();
  // Turns the hold off for good: no later Hold holds, no pass waits.
  void Close();
  bool Held() const;

 private:
  void EndPass(std::thread::id holder);
  [[noreturn]] void GiveUp(std::unique_lock<std::mutex>& lock, const char* what);

  mutable std::mutex mutex_;
  std::chrono::milliseconds limit_;  // guarded by mutex_
  std::condition_variable_any changed_;
  SendStuckHandler on_stuck_;  // guarded by mutex_
  bool closed_ = false;
  bool held_ = false;
  std::thread::id holder_;                // the thread that turned the hold on
  std::vector<std::thread::id> passes_;   // one entry per pass in flight
};

}  // namespace korvi
