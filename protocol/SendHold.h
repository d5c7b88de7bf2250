// Keeps the sends of other tasks (the channel pump's chunks, flushes and
// keep-alives) off the connection's stream while an in-place TLS upgrade owns
// it: from the start of the handshake until the writer has moved to the
// encrypted stream. A sender takes a pass for each send; the upgrade holds
// them all. Any thread may release the hold (the connection's close does).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace korvi {

class SendHold {
 public:
  class Pass {
   public:
    explicit Pass(SendHold* owner) : owner_(owner) {}
    Pass(Pass&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (owner_) owner_->EndPass();
    }

   private:
    SendHold* owner_;
  };

  // Taken around one send; waits while the hold is on. Throws
  // OperationCanceledError when `stop` is requested while waiting.
  [[nodiscard]] Pass TakePass(std::stop_token stop = {});
  // Turns the hold on and waits until the sends in flight are done.
  void Hold();
  // Turns the hold off; idempotent.
  void Release();
  bool Held() const;

 private:
  void EndPass();

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool held_ = false;
  std::size_t in_flight_ = 0;
};

}  // namespace korvi
