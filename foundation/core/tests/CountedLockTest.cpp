/*
 * Checks that a CountedLock nests on one thread, keeps other threads out and ends up free however
 * its levels are given back: by Run returning or throwing, or by a LockScope's Close, Exit or
 * destructor. The tests follow Count, Held and OwnerThreadId, which read 0, false and 0 once the
 * last level is gone.
 */
#include "foundation/core/CountedLock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "foundation/core/KorviError.h"
#include "foundation/core/ThreadId.h"

namespace korvi {
namespace {

TEST(CountedLockTest, NestedRunAndScopeCountLevels) {
  CountedLock lock;
  lock.Run([&] {
    EXPECT_EQ(lock.Count(), 1);
    {
      LockScope scope(lock, true);
      EXPECT_TRUE(scope.IsEntered());
      EXPECT_EQ(lock.Count(), 2);
      EXPECT_EQ(lock.OwnerThreadId(), CurrentThreadId());
      // Gives back only the scope's own level, so the count goes from 2 to 1 and Run's level still
      // holds the lock.
      scope.Close();
      EXPECT_EQ(lock.Count(), 1);
      EXPECT_TRUE(lock.Held());
    }
  });
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.Count(), 0);
  EXPECT_EQ(lock.OwnerThreadId(), 0);
}

TEST(CountedLockTest, ScopeReleasesAtMostOnce) {
  CountedLock lock;
  // The outer level makes a double release visible: a second one by inner would take the count
  // from 1 to 0.
  LockScope outer(lock, true);
  enum Ending { kCloseTwice, kExitThenClose, kDestructorOnly, kExitThenDestructor };
  for (Ending ending : {kCloseTwice, kExitThenClose, kDestructorOnly, kExitThenDestructor}) {
    {
      LockScope inner(lock, true);
      EXPECT_EQ(lock.Count(), 2);
      if (ending == kCloseTwice) { inner.Close(); inner.Close(); }
      if (ending == kExitThenClose) { inner.Exit(); inner.Close(); }
      if (ending == kExitThenDestructor) inner.Exit();
    }
    EXPECT_EQ(lock.Count(), 1) << ending;
  }
}

TEST(CountedLockTest, DroppedScopeStillReleases) {
  CountedLock lock;
  { LockScope scope(lock); }
  EXPECT_FALSE(lock.Held());
  // A level left over from the dropped scope would keep this thread out and hang the join.
  std::thread other([&] {
    LockScope scope(lock);
    EXPECT_EQ(lock.Count(), 1);
  });
  other.join();
}

TEST(CountedLockTest, ScopeWithoutAcquireHoldsNothing) {
  CountedLock lock;
  LockScope scope(lock, false);
  EXPECT_FALSE(scope.IsEntered());
  scope.Close();
  EXPECT_EQ(lock.Count(), 0);
}

TEST(CountedLockTest, ThrowingActionLeavesLockFree) {
  CountedLock lock;
  EXPECT_THROW(lock.Run([] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.Count(), 0);
}

TEST(CountedLockTest, ExcludesOtherThreads) {
  CountedLock lock;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // counter is a plain int, so only the lock keeps increments from being lost; 4 threads times
      // 1000 rounds must give exactly 4000.
      for (int i = 0; i < 1000; ++i) lock.Run([&] { ++counter; });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4000);
}

TEST(CountedLockTest, LevelIsGivenBackOnlyByTheThreadThatTookIt) {
  CountedLock lock;
  LockScope scope(lock, true);
  std::thread other([&] {
    EXPECT_THROW(scope.Exit(), InvalidOperationError);
  });
  // The refused exit must leave the holder's level and bookkeeping as they were.
  other.join();
  EXPECT_TRUE(scope.IsEntered());
  EXPECT_EQ(lock.Count(), 1);
  EXPECT_EQ(lock.OwnerThreadId(), CurrentThreadId());
  scope.Exit();
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.OwnerThreadId(), 0);

  // Once given back, the lock is free for the other thread.
  std::thread taker([&] {
    LockScope again(lock, true);
    EXPECT_EQ(lock.Count(), 1);
  });
  // The join comes before the check, as taker's scope has ended by then.
  taker.join();
  EXPECT_FALSE(lock.Held());
}

}  // namespace
}  // namespace korvi
