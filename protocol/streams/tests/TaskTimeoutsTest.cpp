/*
 * Pins down how a future is waited on with a time limit or a stop token, by helpers that block and
 * by timer forms that hand back another future, and how a task's outcome is copied into a promise
 * or offered through a callback handle. Finished tasks are built in place, late ones are set by a
 * second thread, and unfinished ones are promises left unset but kept alive, because destroying
 * such a promise would itself finish the task with a broken-promise error.
 */
#include "protocol/streams/TaskTimeouts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <any>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

using std::chrono::milliseconds;

// Long enough that a result set by another thread at once always wins.
constexpr auto kGenerous = std::chrono::seconds(30);
// Short enough to keep the tests quick; only used where nothing will finish.
constexpr auto kShort = milliseconds(20);

// The promise dies on return, but the stored exception lives on in the shared state, so the caller
// gets a future that is already finished.
std::future<int> Failed() {
  std::promise<int> p;
  p.set_exception(std::make_exception_ptr(IoError("task failed")));
  return p.get_future();
}

std::future<int> Succeeded(int value) {
  std::promise<int> p;
  p.set_value(value);
  return p.get_future();
}

// A result that another thread sets right away.
struct LateResult {
  std::promise<int> promise;
  std::future<int> future = promise.get_future();
  // Declared last so that it is destroyed first: the join ends before the promise the thread
  // writes to goes away.
  std::jthread setter;
  // The thread holds this object's address, so the object must stay in place until the join. Call
  // one setter once per object, since a promise takes a single outcome.
  void SetSoon(int value) {
    setter = std::jthread([this, value] { promise.set_value(value); });
  }
  void FailSoon() {
    setter = std::jthread([this] { promise.set_exception(std::make_exception_ptr(IoError("late failure"))); });
  }
};

TEST(WithTimeoutTest, AFinishedTaskGivesItsOwnOutcomeEvenWithZeroTime) {
  auto failed = Failed();
  // With no time at all, a finished task must still be recognised before the limit is applied, or
  // this would be a TimeoutError.
  EXPECT_THROW(WithTimeout(failed, Duration::zero()), IoError);
  auto done = Succeeded(7);
  EXPECT_EQ(WithTimeout(done, Duration::zero()), 7);
}

TEST(WithTimeoutTest, ZeroTimeOnARunningTaskTimesOutAndLeavesItRunning) {
  std::promise<int> running;
  auto future = running.get_future();
  EXPECT_THROW(WithTimeout(future, Duration::zero()), TimeoutError);
  // A time-out must not consume the future; the caller can still collect the 3 set afterwards.
  ASSERT_TRUE(future.valid());
  running.set_value(3);
  EXPECT_EQ(future.get(), 3);
}

TEST(WithTimeoutTest, ResultWithinTheTimeAndWithoutALimit) {
  LateResult late;
  late.SetSoon(5);
  EXPECT_EQ(WithTimeout(late.future, kGenerous), 5);

  LateResult unbounded;
  unbounded.SetSoon(6);
  EXPECT_EQ(WithTimeout(unbounded.future, kInfiniteDuration), 6);
}

TEST(WithTimeoutTest, ATaskThatFailsInTimePassesItsErrorOn) {
  LateResult late;
  late.FailSoon();
  EXPECT_THROW(WithTimeout(late.future, kGenerous), IoError);
}

TEST(WithTimeoutTest, ARunningTaskTimesOut) {
  std::promise<void> never;
  // A shared future is passed here, so the helper is exercised with both kinds of future.
  auto future = never.get_future().share();
  EXPECT_THROW(WithTimeout(future, kShort), TimeoutError);
}

TEST(CompletedWithinTest, TellsWhetherTheTaskFinishedInTime) {
  std::promise<void> running;
  auto future = running.get_future();
  // Running out of time is an answer here, not an error: false comes back where WithTimeout would
  // throw.
  EXPECT_FALSE(CompletedWithin(future, Duration::zero()));
  EXPECT_FALSE(CompletedWithin(future, kShort));
  running.set_value();
  EXPECT_TRUE(CompletedWithin(future, Duration::zero()));

  std::promise<void> failing;
  failing.set_exception(std::make_exception_ptr(IoError("failed")));
  auto failed = failing.get_future();
  // A failed task is neither true nor false; its own exception comes out, even with zero time.
  EXPECT_THROW(CompletedWithin(failed, Duration::zero()), IoError);
}

TEST(WithCancellationTest, AnEarlierStopWinsOverAFinishedTask) {
  std::stop_source stop;
  stop.request_stop();
  auto done = Succeeded(1);
  // Both outcomes are available at the call, so this fixes the order: the stop is looked at before
  // the result.
  EXPECT_THROW(WithCancellation(done, stop.get_token()), OperationCanceledError);
}

TEST(WithCancellationTest, ATokenThatCannotStopIsJustAWait) {
  LateResult late;
  late.SetSoon(9);
  // A default token has no stop state and can never be stopped, so only the task can end this
  // wait.
  EXPECT_EQ(WithCancellation(late.future, std::stop_token{}), 9);
}

TEST(WithCancellationTest, AStopDuringTheWaitCancelsIt) {
  std::promise<int> never;
  auto future = never.get_future();
  std::stop_source stop;
  // The stop may land before or during the wait; both orders must end in the same error, so the
  // test does not depend on timing.
  std::jthread stopper([&] { stop.request_stop(); });
  EXPECT_THROW(WithCancellation(future, stop.get_token()), OperationCanceledError);
  EXPECT_TRUE(future.valid());
}

TEST(WithCancellationTest, AResultBeforeAnyStopIsReturned) {
  LateResult late;
  late.SetSoon(4);
  std::stop_source stop;
  // Unlike a default token, this one could still be stopped, so the wait has to watch both the
  // token and the task.
  EXPECT_EQ(WithCancellation(late.future, stop.get_token()), 4);
}

TEST(WithTimeoutTimerTest, AFinishedTaskComesBackAsItIs) {
  auto shared = Succeeded(2).share();
  auto outer = WithTimeoutTimer(shared, kShort);
  // Getting a shared future's value returns a reference into its shared state, so equal addresses
  // prove that no second result was made.
  EXPECT_EQ(&outer.get(), &shared.get());  // the same shared result

  auto failed = WithTimeoutTimer(Failed(), Duration::zero());
  EXPECT_THROW(failed.get(), IoError);
}

TEST(WithTimeoutTimerTest, ZeroOrTooLittleTimeOnARunningTaskTimesOut) {
  std::promise<int> never;
  auto future = never.get_future().share();
  EXPECT_THROW(WithTimeoutTimer(future, Duration::zero()).get(), TimeoutError);
  // Half a millisecond is above zero but becomes 0 when cut to whole milliseconds, so it must also
  // end in a time-out.
  EXPECT_THROW(WithTimeoutTimer(future, std::chrono::microseconds(500)).get(), TimeoutError);
  EXPECT_THROW(WithTimeoutTimer(future, kShort).get(), TimeoutError);
}

TEST(WithTimeoutTimerTest, ReturnsAtOnceAndLaterCarriesTheTasksOutcome) {
  std::promise<void> gate;
  auto outer = WithTimeoutTimer(gate.get_future(), kGenerous);
  // The gate is still unset, so a pending outer future shows that the call neither waited nor
  // finished early.
  EXPECT_EQ(outer.wait_for(Duration::zero()), std::future_status::timeout);
  gate.set_exception(std::make_exception_ptr(IoError("failed after the call")));
  EXPECT_THROW(outer.get(), IoError);

  LateResult late;
  // The future is moved out while its task is still running; the setter thread touches only the
  // promise, so setting 8 afterwards still reaches the outer future.
  auto result = WithTimeoutTimer(std::move(late.future), kGenerous);
  late.SetSoon(8);
  EXPECT_EQ(result.get(), 8);
}

TEST(CompletedWithinTimerTest, ZeroOrUnboundedTimeIsRefusedAtOnce) {
  std::promise<void> running;
  auto future = running.get_future().share();
  // Zero is an error in the timer form, whereas CompletedWithin accepts it as a plain check. The
  // refusal is thrown by the call itself, not stored in a future.
  EXPECT_THROW(CompletedWithinTimer(future, Duration::zero()), InvalidArgumentError);
  EXPECT_THROW(CompletedWithinTimer(future, kInfiniteDuration), InvalidArgumentError);
}

TEST(CompletedWithinTimerTest, TellsWhetherTheTaskFinishedInTime) {
  std::promise<void> failedBefore;
  failedBefore.set_exception(std::make_exception_ptr(IoError("failed")));
  // A task that had already failed before the call counts as finished and gives true; compare the
  // last case, where a failure after the call is passed on as an exception.
  EXPECT_TRUE(CompletedWithinTimer(failedBefore.get_future(), kShort).get());

  std::promise<void> never;
  EXPECT_FALSE(CompletedWithinTimer(never.get_future().share(), kShort).get());

  std::promise<void> failsLater;
  auto outer = CompletedWithinTimer(failsLater.get_future(), kGenerous);
  failsLater.set_exception(std::make_exception_ptr(IoError("failed later")));
  EXPECT_THROW(outer.get(), IoError);
}

TEST(CopyOutcomeTest, EachOutcomeOfAFinishedTaskReachesTheOuterTask) {
  {
    auto done = Succeeded(7);
    std::promise<int> outer;
    CopyOutcome(done, outer);
    EXPECT_EQ(outer.get_future().get(), 7);
  }
  {
    auto failed = Failed();
    std::promise<int> outer;
    CopyOutcome(failed, outer);
    EXPECT_THROW(outer.get_future().get(), IoError);
  }
  {
    std::promise<void> finished;
    finished.set_value();
    auto task = finished.get_future();
    // A void task has no value to copy, so NoResult stands in as the outer promise's type.
    std::promise<NoResult> outer;
    CopyOutcome(task, outer);
    EXPECT_EQ(outer.get_future().get(), NoResult{});
  }
  {
    // A result of another type gives the outer type's default value.
    std::promise<std::string> text;
    text.set_value("seven");
    auto task = text.get_future();
    std::promise<int> outer;
    CopyOutcome(task, outer);
    EXPECT_EQ(outer.get_future().get(), 0);
  }
}

TEST(CopyOutcomeTest, ARunningTaskOrAFinishedOuterTaskIsLeftAsItIs) {
  std::promise<int> running;
  auto task = running.get_future();
  std::promise<int> outer;
  auto outerTask = outer.get_future();
  // The task is still running, so this call returns without waiting and leaves the outer promise
  // unset.
  CopyOutcome(task, outer);
  EXPECT_EQ(outerTask.wait_for(Duration::zero()), std::future_status::timeout);
  outer.set_value(1);
  running.set_value(2);
  // The task now holds 2 while the outer promise holds 1. The second set is refused quietly and
  // the first outcome, 1, stays.
  CopyOutcome(task, outer);  // the outer task already has its outcome: no failure
  EXPECT_EQ(outerTask.get(), 1);
}

TEST(CopyOutcomeTest, AsTrueGivesTrueForAnyResultAndPassesFailuresOn) {
  // Zero would convert to false, so a true outcome shows that success counts and the value does
  // not.
  auto done = Succeeded(0);
  std::promise<bool> outer;
  CopyOutcomeAsTrue(done, outer);
  EXPECT_TRUE(outer.get_future().get());
  auto failed = Failed();
  std::promise<bool> failedOuter;
  CopyOutcomeAsTrue(failed, failedOuter);
  EXPECT_THROW(failedOuter.get_future().get(), IoError);
}

TEST(AsAsyncResultTest, TheCallbackSeesAFinalTaskAndTheStateObject) {
  LateResult late;
  // Shared with the callback's thread, which may still be leaving set_value
  // when the test goes on.
  auto seen = std::make_shared<std::promise<AsyncResult<int>>>();
  auto seenFuture = seen->get_future();
  auto handle = AsAsyncResult(
      std::move(late.future), [seen](const AsyncResult<int>& h) { seen->set_value(h); },
      std::any(std::string("state")));
  EXPECT_EQ(std::any_cast<std::string>(handle.State), "state");
  late.SetSoon(5);
  // The bounded wait turns a callback that never runs into a test failure instead of a hang.
  ASSERT_EQ(seenFuture.wait_for(kGenerous), std::future_status::ready);
  const AsyncResult<int> inCallback = seenFuture.get();
  EXPECT_EQ(inCallback.Task.wait_for(Duration::zero()), std::future_status::ready);
  EXPECT_EQ(inCallback.Task.get(), 5);
  EXPECT_EQ(std::any_cast<std::string>(inCallback.State), "state");
  // The same result was already read through the callback's handle, so a task in a handle must
  // allow more than one read.
  EXPECT_EQ(handle.Task.get(), 5);
}

TEST(AsAsyncResultTest, WithoutCallbackTheOuterTaskStillFinishes) {
  LateResult late;
  auto handle = AsAsyncResult(std::move(late.future));
  late.FailSoon();
  // Readiness is checked first, so the stored failure appears only when the result is read.
  ASSERT_EQ(handle.Task.wait_for(kGenerous), std::future_status::ready);
  EXPECT_THROW(handle.Task.get(), IoError);
  EXPECT_FALSE(handle.State.has_value());
}

TEST(AsAsyncResultTest, AResultlessTaskGivesNoResult) {
  std::promise<void> finished;
  finished.set_value();
  auto handle = AsAsyncResult(finished.get_future());
  ASSERT_EQ(handle.Task.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(handle.Task.get(), NoResult{});
}

TEST(AsAsyncResultTest, AnAbsentTaskIsRefusedAtOnce) {
  // A default-built future has no shared state to wait on, so the call itself throws instead of
  // returning a handle that carries the error.
  std::future<int> absent;
  EXPECT_THROW(AsAsyncResult(std::move(absent)), InvalidArgumentError);
}

}  // namespace
}  // namespace korvi
