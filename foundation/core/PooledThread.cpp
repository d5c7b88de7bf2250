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
    JoinEnded();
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
    Worker* worker = MakeWorker();
    worker->next = task;
    task->thread = worker->id;
  }

  void Prestart(std::size_t count) {
    JoinEnded();
    std::lock_guard lock(mutex_);
    while (idle_.size() < count) {
      Worker* worker = MakeWorker();
      worker->idle = true;
      idle_.push_back(worker);
    }
  }

  // Ends every idle thread and waits, for at most `limit`, until each has
  // exited, so that what its thread kept (a library's per-thread state) is
  // released before the process ends. Threads running a task are left alone.
  void EndIdleThreads(std::chrono::milliseconds limit) {
    {
      std::unique_lock lock(mutex_);
      for (Worker* worker : idle_) {
        worker->idle = false;
        worker->leave = true;
        worker->wake.notify_one();
        ++leaving_;
      }
      idle_.clear();
      if (!left_.wait_for(lock, limit, [&] { return leaving_ == 0; })) return;
    }
    JoinEnded();
  }

 private:
  struct Worker {
    std::thread::id id;
    std::thread self;  // moved to ended_ as the thread leaves
    std::condition_variable wake;
    std::shared_ptr<PooledThread::Task> next;  // guarded by the pool's mutex
    bool idle = false;                         // listed in idle_; guarded by the pool's mutex
    bool leave = false;                        // asked to end; guarded by the pool's mutex
  };

  // With mutex_ held: a new thread with its worker; the thread waits for the
  // lock before it looks at the worker.
  Worker* MakeWorker() {
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    raw->self = std::thread([this, owned = std::move(worker)]() mutable { Serve(std::move(owned)); });
    raw->id = raw->self.get_id();
    return raw;
  }

  // Joins the threads that were asked to end: each has let go of the lock
  // and is on its way out, so a join waits only for its exit.
  void JoinEnded() {
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mutex_);
      ended.swap(ended_);
    }
    for (std::thread& thread : ended) thread.join();
  }

  void Serve(std::unique_ptr<Worker> worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (worker->next) {
        std::shared_ptr<PooledThread::Task> task = std::move(worker->next);
        lock.unlock();
        Run(*task);
        lock.lock();
        // Idle before a join returns: a caller that joined its tasks and then
        // ends the idle threads finds this one among them.
        worker->idle = true;
        idle_.push_back(worker.get());
        MarkDone(*task);
        task.reset();
      }
      if (worker->leave) break;
      if (!worker->idle) {
        worker->idle = true;
        idle_.push_back(worker.get());
      }
      // A task comes only with the worker taken off the idle list.
      if (!worker->wake.wait_for(lock, kIdleLife, [&] { return worker->next != nullptr || worker->leave; })) {
        // Idle too long: the thread ends on its own; nobody waits for it.
        std::erase(idle_, worker.get());
        worker->self.detach();
        return;
      }
    }
    // Asked to end: EndIdleThreads joins it, to know it has exited.
    if (--leaving_ == 0) left_.notify_all();
    ended_.push_back(std::move(worker->self));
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
  }

  static void MarkDone(PooledThread::Task& task) {
    std::lock_guard lock(task.mutex);
    task.done = true;
    task.finished.notify_all();
  }

  std::mutex mutex_;
  std::vector<Worker*> idle_;        // guarded by mutex_
  std::vector<std::thread> ended_;   // threads that left, to be joined; guarded by mutex_
  std::size_t leaving_ = 0;          // asked to end and not yet gone; guarded by mutex_
  std::condition_variable left_;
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

void PooledThread::EndIdleThreads(std::chrono::milliseconds limit) { Pool::Shared().EndIdleThreads(limit); }

std::thread::id PooledThread::get_id() const noexcept { return task_ ? task_->thread : std::thread::id(); }

bool PooledThread::request_stop() noexcept { return task_ && task_->stop.request_stop(); }

}  // namespace korvi
