/*
 * Turns SIGINT and SIGTERM into callback calls on a watcher thread. The constructor blocks both
 * signals before starting that thread, so it inherits the block and can collect them with
 * sigtimedwait.
 */
#include "app/program/EndSignals.h"

#include <signal.h>

#include <cerrno>
#include <ctime>

namespace korvi {

namespace {

sigset_t EndSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockEndSignals() noexcept {
  const sigset_t set = EndSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

EndSignals::EndSignals(std::function<void(int)> onSignal) : on_signal_(std::move(onSignal)) {
  BlockEndSignals();
  watcher_ = std::jthread([this](std::stop_token stop) {
    const sigset_t wanted = EndSet();
    // Looks at the stop request between waits of a fifth of a second.
    const timespec slice{0, 200'000'000};
    while (!stop.stop_requested()) {
      // A timeout or an interruption gives -1, which the test below skips.
      const int signal = sigtimedwait(&wanted, nullptr, &slice);
      if (signal > 0 && on_signal_) on_signal_(signal);
    }
  });
}

// Joining may take up to one 0.2 second slice, plus whatever a running callback still needs.
EndSignals::~EndSignals() {
  watcher_.request_stop();
  if (watcher_.joinable()) watcher_.join();
}

}  // namespace korvi
