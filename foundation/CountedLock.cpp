/*
 * Keeps a mutex together with a count, a held flag and an owner id, which Acquire and Release
 * change only while the mutex is held. LockScope remembers whether it entered, so Exit releases
 * only what Enter acquired.
 */
#include "foundation/CountedLock.h"

#include "foundation/ThreadId.h"

namespace korvi {

void CountedLock::Acquire() {
  mutex_.lock();
  held_.store(true, std::memory_order_relaxed);
  count_.fetch_add(1, std::memory_order_relaxed);
  owner_.store(CurrentThreadId(), std::memory_order_relaxed);
}

void CountedLock::Release() {
  // fetch_sub returns the count before the subtraction: going from 2 to 1 keeps the owner, going
  // from 1 to 0 clears it.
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
  entered_ = false;
  lock_.Release();
}

void LockScope::Close() {
  if (closed_) return;
  Exit();
  closed_ = true;
}

}  // namespace korvi
