/*
 * Checks that a PooledThread behaves like a std::jthread to its user, though its thread may
 * outlive the task. Promises and futures hold a body at a known point, so that the tests can look
 * at join, the stop request and detach while it runs. The last test counts thread_local objects to
 * see when the pool's idle threads really exit.
 */
#include "foundation/core/PooledThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <system_error>
#include <vector>

namespace korvi {
namespace {

using namespace std::chrono_literals;

TEST(PooledThreadTest, JoinWaitsForTheBodyAndWhatItCaptured) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto captured = std::make_shared<int>(7);
  std::weak_ptr<int> watch = captured;
  std::atomic<bool> ran{false};
  std::thread::id seen;
  // The move leaves the body with the only strong reference, so watch expires only when the body's
  // captures are destroyed, which must happen before join returns.
  PooledThread task([&, captured = std::move(captured)](std::stop_token) {
    released.wait();
    seen = std::this_thread::get_id();
    ran = *captured == 7;
  });
  EXPECT_TRUE(task.joinable());
  const std::thread::id id = task.get_id();
  EXPECT_NE(id, std::this_thread::get_id());
  auto joined = std::async(std::launch::async, [&] { task.join(); });
  // The body is still held by released, so a join that returned within these 50 ms would not have
  // waited for it.
  EXPECT_EQ(joined.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(joined.wait_for(10s), std::future_status::ready);
  joined.get();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(seen, id);
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(task.joinable());
}

TEST(PooledThreadTest, DestructorAsksTheBodyToStopAndWaits) {
  std::atomic<bool> stopped{false};
  std::promise<void> started;
  {
    PooledThread task([&](std::stop_token stop) {
      started.set_value();
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      // The predicate is never true, so only the destructor's stop request can end this wait.
      wake.wait(lock, stop, [] { return false; });
      stopped = stop.stop_requested();
    });
    // Without this wait the scope could end, and stop be requested, before the body had begun.
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_TRUE(stopped.load());
}

TEST(PooledThreadTest, JoinFromTheBodyItselfIsRefusedAndDetachLetsItRunOn) {
  std::promise<bool> refused;
  auto handle = std::make_shared<PooledThread>();
  std::promise<void> handed;
  std::shared_future<void> ready = handed.get_future().share();
  *handle = PooledThread([&, handle](std::stop_token) {
    // Holds the body back until the assignment to *handle is complete; otherwise join could touch
    // the handle while it is being written.
    ready.wait();
    try {
      handle->join();
      refused.set_value(false);
    } catch (const std::system_error&) {
      refused.set_value(true);
    }
    // The body's copy of handle may be the last one, which would destroy the PooledThread on its
    // own thread, where it cannot be joined.
    handle->detach();
  });
  handed.set_value();
  auto outcome = refused.get_future();
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(outcome.get());
}

TEST(PooledThreadTest, ManyTasksAllRunToTheEnd) {
  std::atomic<int> count{0};
  for (int round = 0; round < 20; ++round) {
    PooledThread a([&](std::stop_token) { ++count; });
    PooledThread b([&](std::stop_token) { ++count; });
    a.join();
    b.join();
  }
  EXPECT_EQ(count.load(), 40);
}

}  // namespace
}  // namespace korvi

namespace korvi {
namespace {

std::atomic<int> threadStatesAlive{0};

// What a library keeps for each thread: it goes only as its thread exits.
struct ThreadState {
  ThreadState() { ++threadStatesAlive; }
  ~ThreadState() { --threadStatesAlive; }
};

TEST(PooledThreadTest, EndIdleThreadsReturnsOnceTheirThreadsHaveExited) {
  {
    std::vector<PooledThread> tasks;
    for (int i = 0; i < 4; ++i) {
      tasks.emplace_back([](std::stop_token) {
        // Made once per thread, not per task: a thread that serves two of the four tasks counts
        // once, hence the check for more than 0 instead of 4.
        thread_local ThreadState state;
        (void)state;
      });
    }
  }
  EXPECT_GT(threadStatesAlive.load(), 0) << "idle threads keep what they hold";
  PooledThread::EndIdleThreads(std::chrono::seconds(10));
  EXPECT_EQ(threadStatesAlive.load(), 0);
  // The pool still serves afterwards.
  std::atomic<bool> ran{false};
  PooledThread([&](std::stop_token) { ran = true; }).join();
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace korvi
