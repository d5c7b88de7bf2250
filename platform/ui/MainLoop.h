// The main loop: the one thread that runs all UI work. Other threads hand work
// to it by posting closures; a test runs it until idle instead of sleeping.
//
// One loop is installed at a time; the thread that constructs it is the main
// thread. Post and PostAndWait are safe from any thread; everything else, and
// every view, control and controller of this layer, belongs to the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/core/Event.h"

namespace korvi::ui {

class MainLoop {
 public:
  // Installs this loop as the process's main loop; throws InvalidOperationError
  // when another one is installed.
  MainLoop();
  // Uninstalls the loop; work still queued is dropped and a PostAndWait still
  // waiting fails with ObjectClosedError.
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // The installed loop, or null.
  static MainLoop* Current();
  // The installed loop; throws InvalidOperationError when there is none.
  static MainLoop& Require();

  bool IsMainThread() const { return std::this_thread::get_id() == main_thread_; }

  // Any thread: queues work for the main thread.
  void Post(std::function<void()> work);
  // Any thread: runs work on the main thread and returns when it has run; on
  // the main thread it runs at once. An exception of the work reaches the caller.
  void PostAndWait(std::function<void()> work);

  // Main thread: runs queued work and the idle handlers until nothing is left;
  // returns how many closures ran. An exception of posted work passes out.
  std::size_t RunUntilIdle();
  // Main thread: runs work as it arrives until done() answers true (true) or
  // the time-out passes (false). Waits on the queue, never sleeps blindly.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Main thread: a handler that every Post and PostAndWait calls, on the
  // posting thread and after the work is queued, so that a toolkit's own event
  // loop can wake up and run this one. Empty: no one is told.
  void SetWakeHandler(std::function<void()> wake);

  // Any thread: how many closures wait in the queue.
  std::size_t Pending() const;

  // Main thread: a handler run at the end of every turn, once the queue is
  // empty (the views lay themselves out there). It may post more work.
  [[nodiscard]] Subscription AddIdleHandler(std::function<void()> handler);

 private:
  struct Item {
    std::function<void()> work;
    std::shared_ptr<std::promise<void>> done;  // set for PostAndWait
  };

  bool RunOne();

  const std::thread::id main_thread_;
  mutable std::mutex mutex_;  // guards queue_
  std::condition_variable arrived_;
  std::deque<Item> queue_;
  std::function<void()> wake_;  // guarded by mutex_
  Event<NoArgs> idle_;
};

// Throws InvalidOperationError naming what was called when a main loop is
// installed and the caller is not on its thread.
void RequireMainThread(const char* what);

}  // namespace korvi::ui
