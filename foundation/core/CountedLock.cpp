#include "foundation/core/CountedLock.h"

#include "foundation/core/KorviError.h"
#include "foundation/core/ThreadId.h"

namespace korvi {

void CountedLock::Acquire() {
  mutex_.lock();
  held_.store(true, std::memory_order_relaxed);
  count_.fetch_add(1, std::memory_order_relaxed);
  owner_.store(CurrentThreadId(), std::memory_order_relaxed);
}

void CountedLock::Release() {
  // Only the holder ever finds its own id here: it wrote it, and on its last
  // release it writes 0 before letting go. Another thread's release would
  // corrupt the bookkeeping and unlock a mutex it does not own.
  if (owner_.load(std::memory_order_relaxed) != CurrentThreadId())
    throw InvalidOperationError("a lock level can only be given back by the thread that holds it");
  if (count_.fetch_sub(1, std::memory_order_relaxed) == 1) {
    held_.store(false, std::memory_order_relaxed);
    owner_.store(0, std::memory_order_relaxed);
  }
  mutex_.unlock();
}

void CountedLock::Run(const std::function<void()>& action) {
  Acquire();
  struct Releaser {
    CountedLock* lock;
    ~Releaser() { lock->Release(); }
  } releaser{this};
  action();
}

LockScope::LockScope(CountedLock& lock, bool acquire) : lock_(lock) {
  if (acquire) Enter();
}

void LockScope::Enter() {
  lock_.Acquire();
  entered_ = true;
}

void LockScope::Exit() {
  if (!entered_) return;
  lock_.Release();  // refuses another thread before anything changes
  entered_ = false;
}

void LockScope::Close() {
  if (closed_) return;
  Exit();
  closed_ = true;
}

}  // namespace korvi
