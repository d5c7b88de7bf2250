#include "platform/urlloading/LoadingThread.h"

namespace korvi {

namespace {
thread_local LoadingThread* current_loading_thread = nullptr;
}  // namespace

LoadingThread::LoadingThread() {
  thread_ = std::jthread([this, queue = queue_](std::stop_token stop) { Loop(this, queue, stop); });
}

LoadingThread::~LoadingThread() {
  if (IsCurrent()) {
    Stop();
    current_loading_thread = nullptr;
    thread_.detach();
    return;
  }
  {
    std::lock_guard lock(queue_->mutex);
    queue_->finishing = true;
  }
  queue_->arrived.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LoadingThread::Push(Queue& queue, std::function<void()> work) {
  {
    std::lock_guard lock(queue.mutex);
    if (queue.stopped) return;
    queue.work.push_back(std::move(work));
  }
  queue.arrived.notify_one();
}

void LoadingThread::Perform(std::function<void()> work) { Push(*queue_, std::move(work)); }

std::function<void(std::function<void()>)> LoadingThread::MakePoster() const {
  return [queue = queue_](std::function<void()> work) { Push(*queue, std::move(work)); };
}

void LoadingThread::Stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopped = true;
    dropped.swap(queue_->work);
  }
  thread_.request_stop();
  queue_->arrived.notify_all();
  // Queued closures may own what releases this thread: drop them outside the lock.
  dropped.clear();
}

LoadingThread* LoadingThread::Current() { return current_loading_thread; }

std::weak_ptr<LoadingThread> LoadingThread::CurrentWeak() {
  return current_loading_thread == nullptr ? std::weak_ptr<LoadingThread>() : current_loading_thread->weak_from_this();
}

void LoadingThread::Loop(LoadingThread* self, std::shared_ptr<Queue> queue, std::stop_token stop) {
  current_loading_thread = self;
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(queue->mutex);
      queue->arrived.wait(lock, stop, [&] { return !queue->work.empty() || queue->finishing; });
      if (stop.stop_requested() || queue->work.empty()) break;
      work = std::move(queue->work.front());
      queue->work.pop_front();
    }
    // Work that throws ends only itself: a loading thread has no caller to tell.
    try {
      work();
    } catch (...) {
    }
    // The work may have released the LoadingThread object; only the queue is used after it.
    work = nullptr;
  }
  std::deque<std::function<void()>> dropped;
  {
    // Work posted from now on is dropped: nobody would run it.
    std::lock_guard lock(queue->mutex);
    queue->stopped = true;
    dropped.swap(queue->work);
  }
  current_loading_thread = nullptr;
}

}  // namespace korvi
