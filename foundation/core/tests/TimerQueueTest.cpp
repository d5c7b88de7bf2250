/*
 * Checks the order, cancellation and waiting rules of a TimerQueue, with a fresh queue for each
 * test instead of the shared one. Callbacks report through promises, and the 10 s waits are only
 * upper bounds that turn a hang into a failure. Lower bounds on time are checked exactly, since a
 * callback may run late but not early.
 */
#include "foundation/core/TimerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace korvi {
namespace {

using namespace std::chrono_literals;
using Clock = TimerQueue::Clock;

TEST(TimerQueueTest, CallbacksRunOnceInDueOrderNotBefore) {
  TimerQueue queue;
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> last;
  const auto start = Clock::now();
  std::vector<Clock::time_point> ran(3);
  const auto add = [&](int which, std::chrono::milliseconds after) {
    queue.Schedule(start + after, [&, which] {
      std::lock_guard lock(mutex);
      ran[which] = Clock::now();
      order.push_back(which);
      if (order.size() == 3) last.set_value();
    });
  };
  // Added out of order on purpose: due after 60, 20 and 40 ms, they must run as 0, 1, 2.
  add(2, 60ms);
  add(0, 20ms);
  add(1, 40ms);
  ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
  // The last callback sets its promise while it still holds the mutex, so this lock waits until it
  // has let go.
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_GE(ran[0] - start, 20ms);
  EXPECT_GE(ran[2] - start, 60ms);
}

TEST(TimerQueueTest, CancelledEntryNeverRuns) {
  TimerQueue queue;
  std::atomic<bool> cancelledRan{false};
  std::promise<void> later;
  const TimerQueue::Id id = queue.Schedule(Clock::now() + 20ms, [&] { cancelledRan = true; });
  // Due 40 ms after the cancelled entry; as entries run in due order, its run proves that the
  // other's turn has passed.
  queue.Schedule(Clock::now() + 60ms, [&] { later.set_value(); });
  EXPECT_TRUE(queue.Cancel(id));
  ASSERT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(cancelledRan.load());
  // An entry that ran, or an unknown one, cannot be cancelled.
  EXPECT_FALSE(queue.Cancel(id));
  EXPECT_FALSE(queue.Cancel(TimerQueue::kNone));
}

TEST(TimerQueueTest, CancelWaitsForARunningCallbackUnlessAskedNotTo) {
  TimerQueue queue;
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  const TimerQueue::Id id = queue.Schedule(Clock::now(), [&] {
    started.set_value();
    released.wait();
    finished = true;
  });
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  // The queue drops an entry before it calls the callback, so there is nothing left to remove and
  // the answer is false; finished still being false shows that NoWait did not wait.
  EXPECT_FALSE(queue.Cancel(id, TimerQueue::Wait::NoWait));
  EXPECT_FALSE(finished.load());
  auto waiting = std::async(std::launch::async, [&] { return queue.Cancel(id); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_TRUE(finished.load());
}

TEST(TimerQueueTest, CallbackMayCancelItselfAndScheduleAnother) {
  TimerQueue queue;
  std::promise<void> second;
  TimerQueue::Id first = TimerQueue::kNone;
  std::promise<TimerQueue::Id> idKnown;
  std::shared_future<TimerQueue::Id> id = idKnown.get_future().share();
  first = queue.Schedule(Clock::now() + 10ms, [&] {
    // The id comes through a future because the callback could start before Schedule's result is
    // stored in first. On the queue's own thread Cancel returns false without waiting, which would
    // otherwise never end.
    EXPECT_FALSE(queue.Cancel(id.get()));
    queue.Schedule(Clock::now(), [&] { second.set_value(); });
  });
  idKnown.set_value(first);
  EXPECT_EQ(second.get_future().wait_for(10s), std::future_status::ready);
}

TEST(TimerQueueTest, EarlierEntryScheduledLaterStillRunsFirst) {
  TimerQueue queue;
  std::promise<void> early;
  std::atomic<bool> lateRan{false};
  // Puts the thread to sleep for 30 s, so the next Schedule must wake it. The queue's destructor
  // drops this entry, so the test does not last that long.
  queue.Schedule(Clock::now() + 30s, [&] { lateRan = true; });
  queue.Schedule(Clock::now() + 10ms, [&] { early.set_value(); });
  EXPECT_EQ(early.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(lateRan.load());
}

}  // namespace
}  // namespace korvi
