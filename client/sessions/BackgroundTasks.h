// The session registry's background work: each task runs on a thread of its
// own; finished threads are joined by the next Run (or Reap), and the
// destructor asks every task to stop and joins them all.
//
// Threads: Run and Reap from any thread but a task's own; one mutex guards the list.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace korvi {

class BackgroundTasks {
 public:
  BackgroundTasks() = default;
  ~BackgroundTasks();
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;

  void Run(std::function<void(std::stop_token)> work);
  // Joins the tasks that have finished.
  void Reap();
  // Asks every task to stop and joins them all.
  void StopAndJoin();

 private:
  struct Task {
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
  };

  std::mutex mutex_;
  std::list<Task> tasks_;  // guarded by mutex_
};

}  // namespace korvi
