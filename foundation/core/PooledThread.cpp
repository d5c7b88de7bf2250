#include "foundation/core/PooledThread.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <vector>

namespace korvi {

struct PooledThread::Task {
  std::function<void(std::stop_token)> body;
  std::stop_source stop;
  std::thread::id thread;  // set before the body starts; never changes after
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;  // guarded by mutex
};

namespace {

// A thread idle for this long ends: threads stay only across bursts of
// tasks, such as the tasks of one connect.
constexpr std::chrono::seconds kIdleLife{2};

class Pool {
 public:
  // Never destroyed: idle threads may outlive every other static.
  static Pool& Shared() {
    static Pool* const pool = new Pool();
    return *pool;
  }

  void Start(const std::shared_ptr<PooledThread::Task>& task) {
    std::unique_lock lock(mutex_);
    if (!idle_.empty()) {
      Worker* worker = idle_.back();
      idle_.pop_back();
      worker->idle = false;
      task->thread = worker->id;
      worker->next = task;
      worker->wake.notify_one();
      return;
    }
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    raw->next = task;
    std::thread thread([this, owned = std::move(worker)]() mutable { Serve(std::move(owned)); });
    raw->id = thread.get_id();
    task->thread = raw->id;
    thread.detach();
  }

  void Prestart(std::size_t count) {
    std::size_t missing = 0;
    {
      std::lock_guard lock(mutex_);
      missing = count > idle_.size() ? count - idle_.size() : 0;
    }
    for (; missing > 0; --missing) {
      auto worker = std::make_unique<Worker>();
      Worker* raw = worker.get();
      // The new thread waits for the lock before it looks at its worker.
      std::lock_guard lock(mutex_);
      std::thread thread([this, owned = std::move(worker)]() mutable { Serve(std::move(owned)); });
      raw->id = thread.get_id();
      raw->idle = true;
      idle_.push_back(raw);
      thread.detach();
    }
  }

 private:
  struct Worker {
    std::thread::id id;
    std::condition_variable wake;
    std::shared_ptr<PooledThread::Task> next;  // guarded by the pool's mutex
    bool idle = false;                         // listed in idle_; guarded by the pool's mutex
  };

  void Serve(std::unique_ptr<Worker> worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (worker->next) {
        std::shared_ptr<PooledThread::Task> task = std::move(worker->next);
        lock.unlock();
        Run(*task);
        task.reset();
        lock.lock();
      }
      if (!worker->idle) {
        worker->idle = true;
        idle_.push_back(worker.get());
      }
      // A task comes only with the worker taken off the idle list.
      if (!worker->wake.wait_for(lock, kIdleLife, [&] { return worker->next != nullptr; })) {
        std::erase(idle_, worker.get());
        return;
      }
    }
  }

  static void Run(PooledThread::Task& task) {
    try {
      task.body(task.stop.get_token());
    } catch (...) {
      // As on a thread of its own, an escaping exception ends the process.
      std::terminate();
    }
    // What the body captured goes before a join returns.
    task.body = nullptr;
    std::lock_guard lock(task.mutex);
    task.done = true;
    task.finished.notify_all();
  }

  std::mutex mutex_;
  std::vector<Worker*> idle_;  // guarded by mutex_
};

}  // namespace

PooledThread::PooledThread(std::function<void(std::stop_token)> body) : task_(std::make_shared<Task>()) {
  task_->body = std::move(body);
  Pool::Shared().Start(task_);
}

PooledThread::~PooledThread() {
  if (!joinable()) return;
  request_stop();
  join();
}

PooledThread& PooledThread::operator=(PooledThread&& other) noexcept {
  if (this != &other) {
    if (joinable()) {
      request_stop();
      join();
    }
    task_ = std::move(other.task_);
  }
  return *this;
}

void PooledThread::join() {
  if (!task_) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
  if (task_->thread == std::this_thread::get_id()) {
    std::unique_lock lock(task_->mutex);
    if (!task_->done) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  } else {
    std::unique_lock lock(task_->mutex);
    task_->finished.wait(lock, [&] { return task_->done; });
  }
  task_.reset();
}

void PooledThread::Prestart(std::size_t count) { Pool::Shared().Prestart(count); }

std::thread::id PooledThread::get_id() const noexcept { return task_ ? task_->thread : std::thread::id(); }

bool PooledThread::request_stop() noexcept { return task_ && task_->stop.request_stop(); }

}  // namespace korvi
