/*
 * Records for each thread which core's task it runs, and settles whether the worker or the owner's
 * delete frees the core.
 */
#include "protocol/engine/CoreLifetime.h"

namespace korvi {
namespace {

// The core whose task runs on this thread now.
thread_local const CoreLifetime* t_bound_core = nullptr;

}  // namespace

void CoreLifetime::BindThread() { t_bound_core = this; }

void CoreLifetime::UnbindThread() { t_bound_core = nullptr; }

bool CoreLifetime::OnOwnThread() const { return t_bound_core == this; }

void CoreLifetime::WorkerStarting() {
  std::lock_guard lock(mutex_);
  worker_running_ = true;
}

bool CoreLifetime::WorkerEnding() {
  std::lock_guard lock(mutex_);
  // Clearing one flag and reading the other under the same lock leaves exactly one side to free
  // the core: a later LetGoIfWorkerRuns returns false.
  worker_running_ = false;
  return owner_let_go_;
}

bool CoreLifetime::LetGoIfWorkerRuns() {
  std::lock_guard lock(mutex_);
  if (!worker_running_) return false;
  owner_let_go_ = true;
  return true;
}

}  // namespace korvi
