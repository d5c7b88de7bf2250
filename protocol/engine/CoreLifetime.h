// Lets the owner destroy a connection core from inside one of its events.
// Events run on the core's own threads (its worker and its channel pumps);
// freeing the core there would pull its members from under the code that
// raised the event and goes on after it. So a core deleted on one of its own
// threads while its worker still runs is only closed and let go; the worker
// frees it as the very last thing it does.
//
// Threads: BindThread first thing on each of the core's threads; WorkerStarting
// on the thread that starts the worker, WorkerEnding at the worker's end;
// LetGoIfWorkerRuns from the owner's delete. One mutex guards both flags.
#pragma once

#include <mutex>

namespace korvi {

class CoreLifetime {
 public:
  // Marks the calling thread as one of the core's own, until UnbindThread
  // (a pool thread serves other tasks afterwards).
  void BindThread();
  // Ends the calling thread's binding, whichever core it was; needs no core,
  // so a task may call it after its core is gone.
  static void UnbindThread();
  bool OnOwnThread() const;

  void WorkerStarting();
  // True when the owner has let go meanwhile: the caller frees the core now,
  // and touches nothing of it afterwards.
  [[nodiscard]] bool WorkerEnding();

  // The owner deletes the core on one of its own threads. True when the worker
  // still runs and will free the core; false when the caller destroys it now.
  [[nodiscard]] bool LetGoIfWorkerRuns();

 private:
  mutable std::mutex mutex_;
  bool worker_running_ = false;
  bool owner_let_go_ = false;
};

}  // namespace korvi
