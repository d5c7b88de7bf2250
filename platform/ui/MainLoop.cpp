/*
 * Runs closures handed over by other threads on one main thread, in the order they were queued.
 * Post and PostAndWait append under mutex_, signal arrived_ and then call the wake handler.
 * RunUntilIdle drains the queue through RunOne, and RunUntil repeats that between waits. An Item
 * with a promise has a blocked caller, who gets the completion or the exception through it.
 */
#include "platform/ui/MainLoop.h"

#include <atomic>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi::ui {

namespace {

std::atomic<MainLoop*> g_installed{nullptr};

// A loop whose idle handlers keep posting work never becomes idle; this many
// turns without reaching idle is taken as such a loop, not as work.
constexpr std::size_t kMaxTurnsBeforeIdle = 100000;

}  // namespace

MainLoop::MainLoop() : main_thread_(std::this_thread::get_id()) {
  MainLoop* expected = nullptr;
  // The exchange succeeds only from null, so two loops constructed at the same moment cannot both
  // be installed.
  if (!g_installed.compare_exchange_strong(expected, this))
    throw InvalidOperationError("a main loop is already installed");
}

MainLoop::~MainLoop() {
  g_installed.store(nullptr);
  std::deque<Item> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(queue_);
  }
  for (auto& item : left)
    if (item.done) item.done->set_exception(std::make_exception_ptr(ObjectClosedError("the main loop has ended")));
}

MainLoop* MainLoop::Current() { return g_installed.load(); }

MainLoop& MainLoop::Require() {
  MainLoop* loop = g_installed.load();
  if (!loop) throw InvalidOperationError("no main loop is installed");
  return *loop;
}

void MainLoop::Post(std::function<void()> work) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Item{std::move(work), nullptr});
    arrived_.notify_all();
    wake = wake_;
  }
  // Called after the lock is released, because a handler that posts or asks Pending() takes mutex_
  // again.
  if (wake) wake();
}

void MainLoop::SetWakeHandler(std::function<void()> wake) {
  RequireMainThread("MainLoop::SetWakeHandler");
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void MainLoop::PostAndWait(std::function<void()> work) {
  // Queuing here would block the very thread that has to run the work.
  if (IsMainThread()) {
    work();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::function<void()> wake;
  {
    // Notified under the lock: once the work is queued the loop may end, and
    // it takes this lock first.
    std::lock_guard lock(mutex_);
    queue_.push_back(Item{std::move(work), done});
    arrived_.notify_all();
    wake = wake_;
  }
  if (wake) wake();
  finished.get();
}

bool MainLoop::RunOne() {
  Item item;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    item = std::move(queue_.front());
    queue_.pop_front();
  }
  // Nobody waits for this item, so its exception passes to whoever runs the loop. The item has
  // already left the queue, so a later run goes on with the next one.
  if (!item.done) {
    item.work();
    return true;
  }
  try {
    item.work();
    item.done->set_value();
  } catch (...) {
    item.done->set_exception(std::current_exception());
  }
  return true;
}

std::size_t MainLoop::RunUntilIdle() {
  RequireMainThread("MainLoop::RunUntilIdle");
  std::size_t ran = 0;
  for (std::size_t turn = 0; turn < kMaxTurnsBeforeIdle; ++turn) {
    while (RunOne()) ++ran;
    // Handlers may post, hence the second look at the queue. If one posts a single closure, this
    // turn ends with work left, the next turn runs it, and the loop returns once the handlers add
    // nothing more.
    idle_.Raise(NoArgs{});
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return ran;
  }
  throw InvalidOperationError("the main loop did not become idle after " + std::to_string(kMaxTurnsBeforeIdle) +
                              " turns");
}

bool MainLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  RequireMainThread("MainLoop::RunUntil");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    RunUntilIdle();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    // Work that arrived since the drain satisfies the predicate at once, so no signal is missed. A
    // condition that turns true without a post is noticed only at the next arrival or at the
    // deadline, where done() is asked one last time.
    if (!arrived_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
      lock.unlock();
      return done();
    }
  }
}

std::size_t MainLoop::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

Subscription MainLoop::AddIdleHandler(std::function<void()> handler) {
  return idle_.Subscribe([h = std::move(handler)](const NoArgs&) { h(); });
}

void RequireMainThread(const char* what) {
  MainLoop* loop = g_installed.load();
  if (loop && !loop->IsMainThread()) throw InvalidOperationError(std::string(what) + " must be called on the main thread");
}

}  // namespace korvi::ui
