// The deadline of one storage call to the secret service: a GCancellable that
// a watcher thread cancels once the limit has passed, so that a service (or a
// bus) that never answers cannot hold the program. Cancelling makes libsecret's
// waiting call return with an error.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

typedef struct _GCancellable GCancellable;

namespace korvi {

class ServiceDeadline {
 public:
  explicit ServiceDeadline(std::chrono::milliseconds limit);
  ~ServiceDeadline();
  ServiceDeadline(const ServiceDeadline&) = delete;
  ServiceDeadline& operator=(const ServiceDeadline&) = delete;

  GCancellable* Cancellable() const { return cancellable_; }
  // Whether the limit passed (and the calls were cancelled).
  bool Passed() const;
  std::chrono::milliseconds Limit() const { return limit_; }

 private:
  const std::chrono::milliseconds limit_;
  GCancellable* cancellable_;
  mutable std::mutex mutex_;  // guards passed_
  std::condition_variable_any wake_;
  bool passed_ = false;
  std::jthread watcher_;  // last: ends first
};

}  // namespace korvi
