/*
 * Runs a watcher thread that cancels the GCancellable once the limit passes, or ends early when
 * the destructor asks it to stop.
 */
#include "platform/credentialstorage/ServiceDeadline.h"

#include <gio/gio.h>

namespace korvi {

ServiceDeadline::ServiceDeadline(std::chrono::milliseconds limit)
    : limit_(limit), cancellable_(g_cancellable_new()), watcher_([this](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        // The predicate stays false, so only the limit or a stop request ends this wait.
        if (wake_.wait_for(lock, stop, limit_, [] { return false; }) || stop.stop_requested()) return;
        passed_ = true;
        lock.unlock();
        g_cancellable_cancel(cancellable_);
      }) {}

ServiceDeadline::~ServiceDeadline() {
  watcher_.request_stop();
  if (watcher_.joinable()) watcher_.join();
  g_object_unref(cancellable_);
}

bool ServiceDeadline::Passed() const {
  std::lock_guard lock(mutex_);
  return passed_;
}

}  // namespace korvi
