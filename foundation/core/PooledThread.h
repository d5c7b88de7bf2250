// A task run on one of the process's reusable threads, handled like a
// std::jthread (stop token, join, detach, the id of the thread it runs on).
// Starting one takes an idle thread of the pool, or makes a new one only when
// none is idle, so a connect does not pay for making and ending threads on
// its way. A thread left idle for a while ends.
//
// Threads: the handle belongs to one owner at a time, as a std::jthread does;
// join waits until the body has returned and what it captured is destroyed.
// A body must not rely on thread-local state left by an earlier body of its
// thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace korvi {

class PooledThread {
 public:
  PooledThread() noexcept = default;
  // Runs body(stop_token) on a pool thread.
  explicit PooledThread(std::function<void(std::stop_token)> body);
  // As a std::jthread: asks the body to stop and joins it.
  ~PooledThread();
  PooledThread(PooledThread&& other) noexcept = default;
  PooledThread& operator=(PooledThread&& other) noexcept;
  PooledThread(const PooledThread&) = delete;
  PooledThread& operator=(const PooledThread&) = delete;

  bool joinable() const noexcept { return task_ != nullptr; }
  // Waits until the body has returned; std::system_error when called from the
  // body itself, as std::thread::join does.
  void join();
  // Lets the body run on without this handle.
  void detach() noexcept { task_.reset(); }
  // The thread the body runs on (empty when not joinable).
  std::thread::id get_id() const noexcept;
  bool request_stop() noexcept;

  // Makes idle threads until `count` are idle, so that tasks started soon
  // find their threads made; a caller with time to spare (one that waits for
  // a network answer anyway) takes the cost of making them off a later path.
  static void Prestart(std::size_t count);
  // Ends the idle threads and waits (at most `limit`) until they have
  // exited. A program calls it as it ends, once its tasks are done, so that
  // what each thread held for a library is released before the process ends.
  static void EndIdleThreads(std::chrono::milliseconds limit);

  struct Task;

 private:
  std::shared_ptr<Task> task_;
};

}  // namespace korvi
