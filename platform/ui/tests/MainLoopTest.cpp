/*
 * Checks how work reaches the thread that owns the main loop: by posting, by posting and waiting,
 * and through idle and wake handlers. Worker threads report back by posting to the loop, so the
 * waiting RunUntil wakes to test its condition. The thread that creates the loop is its main
 * thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"

namespace korvi::ui {
namespace {

using namespace std::chrono_literals;

TEST(MainLoopTest, PostAndWaitFromAnotherThreadRunsOnTheMainThread) {
  MainLoop loop;
  std::thread::id ran_on;
  std::atomic<bool> returned{false};
  // Declared after the loop and the variables it uses, so it is joined before any of them is
  // destroyed.
  std::jthread worker([&] {
    loop.PostAndWait([&] { ran_on = std::this_thread::get_id(); });
    // Told through the loop, so the loop wakes for it.
    loop.Post([&] { returned = true; });
  });
  ASSERT_TRUE(loop.RunUntil([&] { return returned.load(); }, 10s));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainLoopTest, PostAndWaitPassesTheWorksFailureToTheCaller) {
  MainLoop loop;
  std::atomic<bool> caught{false};
  std::jthread worker([&] {
    try {
      // The exception is thrown on the main thread but caught on the worker that waits for the
      // work.
      loop.PostAndWait([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      loop.Post([&] { caught = true; });
    }
  });
  ASSERT_TRUE(loop.RunUntil([&] { return caught.load(); }, 10s));
}

TEST(MainLoopTest, PostAndWaitOnTheMainThreadRunsAtOnce) {
  MainLoop loop;
  int ran = 0;
  // Waiting for queued work here would block the very thread that has to run it.
  loop.PostAndWait([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

TEST(MainLoopTest, RunUntilIdleRunsWorkPostedByWorkAndTheIdleHandlers) {
  MainLoop loop;
  std::vector<int> order;
  auto idle = loop.AddIdleHandler([&] { order.push_back(0); });
  loop.Post([&] {
    order.push_back(1);
    loop.Post([&] { order.push_back(2); });
  });
  // Counts the two pieces of posted work, not the idle handler, which runs after the queue is
  // empty.
  EXPECT_EQ(loop.RunUntilIdle(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
}

TEST(MainLoopTest, RunUntilGivesUpAfterItsTimeOut) {
  MainLoop loop;
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 20ms));
}

TEST(MainLoopTest, OneLoopAtATimeAndMainThreadCallsAreChecked) {
  MainLoop loop;
  EXPECT_EQ(MainLoop::Current(), &loop);
  // The first loop is still alive, so a second one is refused by its constructor.
  EXPECT_THROW(MainLoop second, InvalidOperationError);
  bool refused = false;
  // The temporary thread is joined at once, so the plain bool is read only after the thread has
  // finished.
  std::jthread([&] {
    try {
      loop.RunUntilIdle();
    } catch (const InvalidOperationError&) {
      refused = true;
    }
  }).join();
  EXPECT_TRUE(refused);
}

TEST(MainLoopTest, AWaiterIsReleasedWhenTheLoopEnds) {
  auto loop = std::make_unique<MainLoop>();
  std::atomic<bool> closed{false};
  // The worker gets the raw pointer because the main thread resets the unique_ptr while the worker
  // waits.
  std::jthread worker([&, l = loop.get()] {
    try {
      l->PostAndWait([] {});
    } catch (const ObjectClosedError&) {
      closed = true;
    }
  });
  while (loop->Pending() == 0) std::this_thread::yield();
  // The work is queued by now but never run; destroying the loop releases the waiter with an
  // ObjectClosedError.
  loop.reset();
  worker.join();
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace korvi::ui

namespace korvi::ui {
namespace {

// A toolkit's loop learns of every post, from whichever thread, only after the
// work is queued, so the run it starts finds the work.
TEST(MainLoopTest, WakeHandlerHearsEveryPostAfterTheWorkIsQueued) {
  MainLoop loop;
  std::atomic<int> wakes{0};
  std::atomic<std::size_t> pendingAtWake{0};
  loop.SetWakeHandler([&] {
    pendingAtWake = loop.Pending();
    ++wakes;
  });
  loop.Post([] {});
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(pendingAtWake.load(), 1u);
  std::atomic<bool> waited{false};
  std::jthread worker([&] {
    loop.PostAndWait([] {});
    waited = true;
    loop.Post([] {});
  });
  // The three wakes are the first post, the PostAndWait and the worker's last post.
  ASSERT_TRUE(loop.RunUntil([&] { return waited.load() && wakes.load() == 3; }, 10s));
  // With an empty handler a post still works but wakes nobody, so the count stays at 3.
  loop.SetWakeHandler({});
  loop.Post([] {});
  EXPECT_EQ(wakes.load(), 3);
}

}  // namespace
}  // namespace korvi::ui
