// A thread with a run loop: work performed on it runs there in order. Each
// URL load runs on one; the protocol's connection calls back on it, and the
// answers of a challenge are performed on it from the main thread.
//
// Threads: Perform and Stop from any thread; the work runs on the loading thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korvi {

class LoadingThread : public std::enable_shared_from_this<LoadingThread> {
 public:
  LoadingThread();
  // Lets the work already queued run, then ends the thread and waits for it.
  // Dropped on the loading thread itself, the thread ends on its own.
  ~LoadingThread();
  LoadingThread(const LoadingThread&) = delete;
  LoadingThread& operator=(const LoadingThread&) = delete;

  // Queues work without waiting for it; after Stop the work is dropped.
  void Perform(std::function<void()> work);
  // A function that performs work on this thread, for callers on other
  // threads (a connection's): it does not keep the thread alive, and drops
  // the work once the thread has ended.
  std::function<void(std::function<void()>)> MakePoster() const;
  // Ends the loop once the work now running returns; queued work is dropped.
  void Stop();
  bool IsCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

  // The loading thread the caller runs on, or null.
  static LoadingThread* Current();
  // The same, held weakly (a strong hold taken on the loading thread could
  // end the thread from within).
  static std::weak_ptr<LoadingThread> CurrentWeak();

 private:
  // Shared with the thread, which may outlive this object (see the destructor).
  struct Queue {
    std::mutex mutex;  // guards work and stopped
    std::condition_variable_any arrived;
    std::deque<std::function<void()>> work;
    bool stopped = false;
    bool finishing = false;  // end once the queue is empty
  };
  static void Loop(LoadingThread* self, std::shared_ptr<Queue> queue, std::stop_token stop);
  static void Push(Queue& queue, std::function<void()> work);

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::jthread thread_;
};

}  // namespace korvi
