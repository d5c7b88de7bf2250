// Bounding a result that another thread is producing (a std::future) by a
// duration or by a stop token, without touching the work that produces it: the
// producer runs on after losing a race, and its later outcome is ignored.
//
// Two kinds:
// - waiting forms (WithTimeout, CompletedWithin, WithCancellation) block the
//   calling thread until the result is there or the bound is reached;
// - timer forms (WithTimeoutTimer, CompletedWithinTimer) return at once with a
//   future that the result or the end of the duration completes, whichever
//   comes first.
// Every form accepts std::future and std::shared_future. A result that is ready
// is always taken as it is, its own exception included; a time-out throws
// TimeoutError, a cancellation OperationCanceledError.
//
// Besides: CopyOutcome and CopyOutcomeAsTrue hand a finished task's outcome to
// an outer promise, and AsAsyncResult adapts a task to the callback-and-state
// style, with the outer task as the operation's handle.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

#include "foundation/core/KorviError.h"

namespace korvi {

using Duration = std::chrono::nanoseconds;

// The duration that sets no bound: waiting for it is waiting for the result.
inline constexpr Duration kInfiniteDuration = std::chrono::milliseconds(-1);

// The result of an outer task that stands for a result-less task.
struct NoResult {
  uint8_t zero = 0;
  friend bool operator==(const NoResult&, const NoResult&) = default;
};

namespace task_detail {

// A std::future cannot wake a condition variable, so a wait on a future and a
// stop token together looks at the token this often.
inline constexpr auto kCancelPollInterval = std::chrono::milliseconds(10);

inline constexpr const char* kTimedOut = "the operation timed out";

template <class Future>
bool IsReady(const Future& task) {
  return task.wait_for(Duration::zero()) == std::future_status::ready;
}

template <class Future>
using ResultOf = decltype(std::declval<Future&>().get());

// A std::shared_future of the same result as the given future, for work that
// outlives the call (the timer forms keep the given task on their own thread).
template <class T>
std::shared_future<T> Share(std::future<T>&& task) {
  return task.share();
}
template <class T>
std::shared_future<T> Share(std::shared_future<T> task) {
  return task;
}

template <class T>
using OuterResult = std::conditional_t<std::is_void_v<T>, NoResult, std::remove_cvref_t<T>>;

// The try-operations of a promise: they do nothing when the outer task has
// already got its outcome, for where two parties race to finish it.
template <class T, class... Value>
bool TrySetValue(std::promise<T>& outer, Value&&... value) {
  try {
    outer.set_value(std::forward<Value>(value)...);
    return true;
  } catch (const std::future_error& error) {
    if (error.code() != std::future_errc::promise_already_satisfied) throw;
    return false;
  }
}

template <class T>
bool TrySetException(std::promise<T>& outer, std::exception_ptr error) {
  try {
    outer.set_exception(std::move(error));
    return true;
  } catch (const std::future_error& failure) {
    if (failure.code() != std::future_errc::promise_already_satisfied) throw;
    return false;
  }
}

}  // namespace task_detail

// Copies a finished task's outcome into the outer promise with try-operations:
// its result, or the outer type's default value when the task has none or one
// of another type; its exception as it is. A task that has not finished
// copies nothing, and neither does an outer task that is already finished.
template <class Future, class T>
void CopyOutcome(Future& source, std::promise<T>& outer) {
  if (!source.valid() || !task_detail::IsReady(source)) return;
  using Result = task_detail::ResultOf<Future>;
  try {
    if constexpr (std::is_void_v<T>) {
      source.get();
      task_detail::TrySetValue(outer);
    } else if constexpr (!std::is_void_v<Result> && std::is_convertible_v<Result, T>) {
      task_detail::TrySetValue(outer, T(source.get()));
    } else {
      source.get();
      task_detail::TrySetValue(outer, T{});
    }
  } catch (...) {
    task_detail::TrySetException(outer, std::current_exception());
  }
}

// As CopyOutcome, with true for any result.
template <class Future>
void CopyOutcomeAsTrue(Future& source, std::promise<bool>& outer) {
  if (!source.valid() || !task_detail::IsReady(source)) return;
  try {
    source.get();
    task_detail::TrySetValue(outer, true);
  } catch (...) {
    task_detail::TrySetException(outer, std::current_exception());
  }
}

// The handle of an operation in the callback-and-state style: the outer task
// (NoResult for a result-less task) and the caller's state object.
template <class T>
struct AsyncResult {
  std::shared_future<T> Task;
  std::any State;
};

template <class Future>
using AsyncResultOf = AsyncResult<task_detail::OuterResult<task_detail::ResultOf<Future>>>;

// At once: the handle of an outer task that gets the task's outcome; then, on
// a thread of its own, the callback (when given) with the handle, whose task
// is final by then; what the callback throws is dropped. An invalid task
// throws InvalidArgumentError at once. The thread lives until the task
// finishes: a task that never finishes keeps it.
template <class Future>
AsyncResultOf<Future> AsAsyncResult(
    Future task, std::type_identity_t<std::function<void(const AsyncResultOf<Future>&)>> callback = {},
    std::any state = {}) {
  if (!task.valid()) throw InvalidArgumentError("task");
  using Outer = task_detail::OuterResult<task_detail::ResultOf<Future>>;
  auto shared = task_detail::Share(std::move(task));
  auto promise = std::make_shared<std::promise<Outer>>();
  AsyncResultOf<Future> handle{promise->get_future().share(), std::move(state)};
  std::thread([shared, promise, handle, callback = std::move(callback)]() mutable {
    shared.wait();
    CopyOutcome(shared, *promise);
    try {
      if (callback) callback(handle);
    } catch (...) {
      // Nobody above this thread could take it; the outer task is final already.
    }
  }).detach();
  return handle;
}

// The task's result when it is there within `timeout`; TimeoutError otherwise.
// A result that is already there, or kInfiniteDuration, takes the result as it
// is, even with a zero timeout. On a time-out the future stays valid.
template <class Future>
task_detail::ResultOf<Future> WithTimeout(Future& task, Duration timeout) {
  if (timeout == kInfiniteDuration || task_detail::IsReady(task)) return task.get();
  if (timeout == Duration::zero() || task.wait_for(timeout) != std::future_status::ready) throw TimeoutError(task_detail::kTimedOut);
  return task.get();
}

// Whether the task finished within `timeout`. A task that finished in time
// passes on its own exception instead of returning true.
template <class Future>
bool CompletedWithin(Future& task, Duration timeout) {
  if (timeout != kInfiniteDuration && !task_detail::IsReady(task)) {
    if (timeout == Duration::zero() || task.wait_for(timeout) != std::future_status::ready) return false;
  }
  task.get();
  return true;
}

// The task's result, or OperationCanceledError once `stop` is requested. A stop
// that was requested before the call wins even over a result that is there.
template <class Future>
task_detail::ResultOf<Future> WithCancellation(Future& task, std::stop_token stop) {
  if (stop.stop_requested()) throw OperationCanceledError();
  if (!stop.stop_possible()) return task.get();
  while (task.wait_for(task_detail::kCancelPollInterval) != std::future_status::ready) {
    if (stop.stop_requested()) throw OperationCanceledError();
  }
  return task.get();
}

// At once: the task itself when its result is there or `timeout` is infinite;
// otherwise a future that gets the task's outcome, or TimeoutError when
// `timeout` passes first (at once for a zero timeout). The returned future's
// destructor waits at most until that decision is made.
template <class Future>
auto WithTimeoutTimer(Future task, Duration timeout) {
  auto shared = task_detail::Share(std::move(task));
  using Result = std::remove_cvref_t<decltype(shared.get())>;
  if (timeout == kInfiniteDuration || task_detail::IsReady(shared)) return shared;
  if (timeout == Duration::zero()) {
    std::promise<Result> failed;
    failed.set_exception(std::make_exception_ptr(TimeoutError(task_detail::kTimedOut)));
    return failed.get_future().share();
  }
  return std::async(std::launch::async, [shared, timeout]() -> Result {
           if (shared.wait_for(timeout) != std::future_status::ready) throw TimeoutError(task_detail::kTimedOut);
           if constexpr (std::is_void_v<Result>) {
             shared.get();
           } else {
             return shared.get();
           }
         })
      .share();
}

// At once: a future of whether the task finished within `timeout`; a task that
// finished in time passes on its own exception. Zero and kInfiniteDuration
// make no sense here and throw InvalidArgumentError before anything starts.
template <class Future>
std::shared_future<bool> CompletedWithinTimer(Future task, Duration timeout) {
  if (timeout == Duration::zero() || timeout == kInfiniteDuration)
    throw InvalidArgumentError("the time limit must be positive and finite");
  auto shared = task_detail::Share(std::move(task));
  if (task_detail::IsReady(shared)) {
    std::promise<bool> done;
    done.set_value(true);
    return done.get_future().share();
  }
  return std::async(std::launch::async, [shared, timeout] {
           if (shared.wait_for(timeout) != std::future_status::ready) return false;
           shared.get();
           return true;
         })
      .share();
}

}  // namespace korvi
