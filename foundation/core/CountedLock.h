// A re-entrant lock that shows who holds it and how deeply, and the scope
// guard that holds one level of it for the length of a block.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace korvi {

class CountedLock {
 public:
  // Holds one more level of the lock while action runs; the level is given
  // back however the action ends.
  void Run(const std::function<void()>& action);

  // Bookkeeping, written only by the holder; other threads may read it as a hint.
  bool Held() const noexcept { return held_.load(std::memory_order_relaxed); }
  int32_t OwnerThreadId() const noexcept { return owner_.load(std::memory_order_relaxed); }
  int32_t Count() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  friend class LockScope;
  void Acquire();
  void Release();

  std::recursive_mutex mutex_;
  std::atomic<bool> held_{false};
  std::atomic<int32_t> owner_{0};
  std::atomic<int32_t> count_{0};
};

// Holds one level of a CountedLock. Exit, Close and the destructor give the
// level back at most once, so a scope never releases more than it took. Only
// the thread that entered may give the level back; Exit on another thread
// throws InvalidOperationError and changes nothing.
class LockScope {
 public:
  explicit LockScope(CountedLock& lock, bool acquire = true);
  ~LockScope() { Close(); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

  void Enter();
  void Exit();
  bool IsEntered() const noexcept { return entered_; }
  void Close();

 private:
  CountedLock& lock_;
  bool entered_ = false;
  bool closed_ = false;
};

}  // namespace korvi
