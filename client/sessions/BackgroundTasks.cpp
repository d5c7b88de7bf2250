/*
 * Runs each piece of work on its own thread and keeps that thread listed until it is joined.
 * Threads to be joined are first moved to a local list, so the mutex is not held while waiting.
 */
#include "client/sessions/BackgroundTasks.h"

namespace korvi {

BackgroundTasks::~BackgroundTasks() { StopAndJoin(); }

void BackgroundTasks::StopAndJoin() {
  std::list<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks = std::move(tasks_);
  }
  // All are asked before the first join, so they wind down side by side.
  for (Task& task : tasks) task.thread.request_stop();
  tasks.clear();  // joins
}

void BackgroundTasks::Run(std::function<void(std::stop_token)> work) {
  Reap();
  Task task;
  task.thread = std::jthread([done = task.done, work = std::move(work)](std::stop_token stop) {
    work(stop);
    // Set last, so Reap joins only threads about to end.
    done->store(true);
  });
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

void BackgroundTasks::Reap() {
  std::list<Task> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->done->load()) {
        // it++ steps on before the node changes lists.
        finished.splice(finished.end(), tasks_, it++);
      } else {
        ++it;
      }
    }
  }
  finished.clear();  // joins outside the lock
}

}  // namespace korvi
